#include "telephony/LinphoneLog.h"

#include "telephony/LinphoneMapping.h"

#include <QMutex>
#include <bctoolbox/logging.h>
#include <linphone++/linphone.hh>

Q_LOGGING_CATEGORY(lcSip, "telvoro.sip", QtWarningMsg)

namespace telvoro::sip {
namespace {

QMutex secretsMutex;
QStringList secretsList; // guarded by secretsMutex

QStringList currentSecrets() {
    QMutexLocker lock(&secretsMutex);
    return secretsList;
}

class LogBridge final : public linphone::LoggingServiceListener {
public:
    void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService>&,
                             const std::string& domain, linphone::LogLevel level,
                             const std::string& message) override {
        const QString line = ScrubSecrets(QString::fromStdString(message), currentSecrets());
        const QByteArray from = QByteArray::fromStdString(domain);
        switch (level) {
        case linphone::LogLevel::Debug:
        case linphone::LogLevel::Trace:
            qCDebug(lcSip, "[%s] %s", from.constData(), qUtf8Printable(line));
            break;
        case linphone::LogLevel::Message:
            qCInfo(lcSip, "[%s] %s", from.constData(), qUtf8Printable(line));
            break;
        case linphone::LogLevel::Warning:
            qCWarning(lcSip, "[%s] %s", from.constData(), qUtf8Printable(line));
            break;
        default:
            qCCritical(lcSip, "[%s] %s", from.constData(), qUtf8Printable(line));
            break;
        }
    }
};

// Takes the place of bctoolbox's default handler, which prints to stdout.
void discardDefaultOutput(const char*, BctbxLogLevel, const char*, va_list) {}

} // namespace

void InstallLogBridge() {
    static const bool installed = [] {
        auto service = linphone::LoggingService::get();
        // Only what the category lets through is formatted at all; debug output of the
        // media stack is heavy.
        unsigned mask = static_cast<unsigned>(linphone::LogLevel::Warning) |
                        static_cast<unsigned>(linphone::LogLevel::Error) |
                        static_cast<unsigned>(linphone::LogLevel::Fatal);
        if (lcSip().isInfoEnabled())
            mask |= static_cast<unsigned>(linphone::LogLevel::Message);
        if (lcSip().isDebugEnabled())
            mask |= static_cast<unsigned>(linphone::LogLevel::Debug) |
                    static_cast<unsigned>(linphone::LogLevel::Trace);
        service->setLogLevelMask(mask);
        service->addListener(std::make_shared<LogBridge>());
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
