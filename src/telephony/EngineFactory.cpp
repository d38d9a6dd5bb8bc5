#include "telephony/EngineFactory.h"

#include "telephony/LinphonePhone.h"

namespace telvoro {

std::unique_ptr<SipPhone> CreateEngine(QObject* parent) {
    return std::make_unique<LinphonePhone>(parent);
}

} // namespace telvoro
