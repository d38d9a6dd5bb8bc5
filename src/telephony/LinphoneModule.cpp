// Entry point of the engine module, loaded by the program on first use of the engine.
#include "telephony/EngineFactory.h"
#include "telephony/LinphonePhone.h"

extern "C" Q_DECL_EXPORT telvoro::SipPhone* telvoro_create_engine(QObject* parent) {
    return new telvoro::LinphonePhone(parent);
}
