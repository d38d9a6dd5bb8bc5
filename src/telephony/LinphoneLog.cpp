#include "telephony/LinphoneLog.h"

#include "telephony/LinphoneMapping.h"

#include <QMutex>
#include <bctoolbox/logging.h>
#include <linphone/core.h>
#include <linphone/logging.h>

Q_LOGGING_CATEGORY(lcSip, "telvoro.sip", QtWarningMsg)

namespace telvoro::sip {
namespace {

QMutex secretsMutex;
QStringList secretsList; // guarded by secretsMutex

QStringList currentSecrets() {
    QMutexLocker lock(&secretsMutex);
    return secretsList;
}

// Called on whatever thread liblinphone logs from (the media threads too). The C callback is
// used on purpose: the C++ wrapper looks its objects up in shared data that the user-interface
// thread changes at the same time.
void logMessageWritten(LinphoneLoggingService*, const char* domain, LinphoneLogLevel level,
                       const char* message) {
    const QString line = ScrubSecrets(QString::fromUtf8(message), currentSecrets());
    const char* from = domain ? domain : "";
    switch (level) {
    case LinphoneLogLevelDebug:
    case LinphoneLogLevelTrace:
        qCDebug(lcSip, "[%s] %s", from, qUtf8Printable(line));
        break;
    case LinphoneLogLevelMessage:
        qCInfo(lcSip, "[%s] %s", from, qUtf8Printable(line));
        break;
    case LinphoneLogLevelWarning:
        qCWarning(lcSip, "[%s] %s", from, qUtf8Printable(line));
        break;
    default:
        qCCritical(lcSip, "[%s] %s", from, qUtf8Printable(line));
        break;
    }
}

// Takes the place of bctoolbox's default handler, which prints to stdout.
void discardDefaultOutput(const char*, BctbxLogLevel, const char*, va_list) {}

} // namespace

void InstallLogBridge() {
    static const bool installed = [] {
        LinphoneLoggingService* service = linphone_logging_service_get();
        // Only what the category lets through is formatted at all; debug output of the
        // media stack is heavy.
        unsigned mask = LinphoneLogLevelWarning | LinphoneLogLevelError | LinphoneLogLevelFatal;
        if (lcSip().isInfoEnabled())
            mask |= LinphoneLogLevelMessage;
        if (lcSip().isDebugEnabled())
            mask |= LinphoneLogLevelDebug | LinphoneLogLevelTrace;
        linphone_logging_service_set_log_level_mask(service, mask);
        LinphoneLoggingServiceCbs* cbs =
            linphone_factory_create_logging_service_cbs(linphone_factory_get());
        linphone_logging_service_cbs_set_log_message_written(cbs, &logMessageWritten);
        linphone_logging_service_add_callbacks(service, cbs);
        linphone_logging_service_cbs_unref(cbs);
        bctbx_set_log_handler(&discardDefaultOutput);
        return true;
    }();
    (void)installed;
}

void SetLogSecrets(const QStringList& secrets) {
    QMutexLocker lock(&secretsMutex);
    secretsList = secrets;
}

} // namespace telvoro::sip
