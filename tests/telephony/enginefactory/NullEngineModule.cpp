// An engine module whose factory creates nothing.
#include <QtGlobal>

class QObject;

namespace telvoro {
class SipPhone;
}

extern "C" Q_DECL_EXPORT telvoro::SipPhone* telvoro_create_engine(QObject*) {
    return nullptr;
}
