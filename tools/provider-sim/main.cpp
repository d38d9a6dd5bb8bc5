// Provider simulator: the billing endpoint and account pages of a provider, on 127.0.0.1.
#include "ProviderSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

// Turns the command line into ProviderSim::Options. A bad port or an unusable accounts file exits
// with status 2, a failed listen with status 1; otherwise it prints the ready line and runs the
// event loop.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("telvoro-provider-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the account request, web panel, sign-up and download pages of a provider on "
        "127.0.0.1. Prints \"listening on http://127.0.0.1:PORT/\" once ready; logs one line per "
        "request (password digests masked)."));
    parser.addHelpOption();
    // The default is 8070. With 0 the system picks the port, and the printed ready line is then
    // the only place that shows which one.
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port to listen on; 0 picks a free one."),
                                  QStringLiteral("port"), QStringLiteral("8070"));
    const QCommandLineOption accounts(
        QStringLiteral("accounts"),
        QStringLiteral("JSON accounts file: {\"accounts\": [{\"username\", \"password\" or "
                       "\"digest\", \"firstname\", \"lastname\", \"credit\", \"currency\", "
                       "\"version\", optional fixed \"reply\"}]}. Read on every request."),
        QStringLiteral("file"));
    const QCommandLineOption logFile(QStringLiteral("log"),
                                     QStringLiteral("Append the request log here (default: "
                                                    "standard error)."),
                                     QStringLiteral("file"));
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("Answer account requests after this delay."),
                                   QStringLiteral("ms"));
    const QCommandLineOption huge(QStringLiteral("huge-body"),
                                  QStringLiteral("Answer account requests with a body of this "
                                                 "many bytes."),
                                  QStringLiteral("bytes"));
    const QCommandLineOption redirect(QStringLiteral("redirect"),
                                      QStringLiteral("Answer account requests with a 302 to this "
                                                     "address."),
                                      QStringLiteral("url"));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("Answer account requests with this HTTP "
                                                   "status."),
                                    QStringLiteral("code"));
    const QCommandLineOption cookie(QStringLiteral("set-cookie"),
                                    QStringLiteral("Send Set-Cookie: name=value with every "
                                                   "answer."),
                                    QStringLiteral("name=value"));
    parser.addOptions({port, accounts, logFile, delay, huge, redirect, status, cookie});
    parser.process(app);

    ProviderSim::Options options;
    bool portOk = false;
    // toUInt fails on text and on negative numbers. Values above 65535 are refused here, before
    // the narrowing cast below, so they cannot wrap: 70000 would otherwise become 4464.
    const uint portValue = parser.value(port).toUInt(&portOk);
    if (!portOk || portValue > 65535) {
        std::fprintf(stderr, "invalid --port\n");
        return 2;
    }
    options.port = static_cast<quint16>(portValue);
    options.accountsFile = parser.value(accounts);
    // The option has no default, so an empty value means it was not given. Checking readability
    // here makes a wrong path fail at startup rather than on the first request.
    if (options.accountsFile.isEmpty() || !QFileInfo(options.accountsFile).isReadable()) {
        std::fprintf(stderr, "--accounts must name a readable file\n");
        return 2;
    }
    options.logFile = parser.value(logFile);
    // A missing or non-numeric value converts to 0, the same as the Options defaults, so an absent
    // option leaves that behaviour off.
    options.delayMs = parser.value(delay).toInt();
    options.hugeBody = parser.value(huge).toLongLong();
    // When the option is absent this is an empty QByteArray, the same as the default in Options.
    options.redirectTo = parser.value(redirect).toUtf8();
    options.status = parser.value(status).toInt();
    options.setCookie = parser.value(cookie).toUtf8();

    ProviderSim sim(options);
    QString error;
    if (!sim.listen(&error)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
        return 1;
    }
    // port() asks the server for its actual port, so after --port 0 this shows the port the system
    // chose. The flush matters when stdout is a pipe, so a waiting test sees the line at once
    // instead of when the buffer fills.
    std::printf("listening on http://127.0.0.1:%u/\n", static_cast<unsigned>(sim.port()));
    std::fflush(stdout);
    // Serves connections until the application quits; the event loop's return value becomes the
    // exit status.
    return app.exec();
}
