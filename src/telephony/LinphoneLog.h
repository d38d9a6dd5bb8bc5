#pragma once

#include <QLoggingCategory>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcSip)

namespace telvoro::sip {

// Sends liblinphone's log lines (from every thread it logs on) to the program's own log,
// category "telvoro.sip", never to stdout, with the given secrets blanked out.
// Installed once per process; later calls only replace the secrets.
void InstallLogBridge();
void SetLogSecrets(const QStringList& secrets);

} // namespace telvoro::sip
