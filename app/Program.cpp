#include "Program.h"

#include "DisplayPlatform.h"
#include "ProgramFile.h"
#include "shell/DataProtection.h"
#include "shell/ErrorBox.h"
#include "shell/Fonts.h"
#include "shell/LinkChannel.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "shell/SingleInstance.h"
#include "shell/StartupTrace.h"
#include "telephony/CallLink.h"
#include "telephony/EngineFactory.h"
#include "ui/window/TfrmMain.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace telvoro {
namespace {

// How long a second copy waits for the running one to listen (it may be starting).
constexpr int LinkSendWaitMs = 2000;

} // namespace

bool StartNewCopy() {
    // The path the program was started from, which an upgrade may have filled with a new file.
    const QString program =
        ProgramToRestart(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    if (program.isEmpty()) {
        qWarning("Telvoro: the program file is gone; no new copy is started");
        return false;
    }
    QProcess process;
    process.setProgram(program);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(SingleInstance::RestartMarker),
               QString::number(QCoreApplication::applicationPid()));
    process.setProcessEnvironment(env);
    return process.startDetached();
}

namespace {

// Marks the first paint of any widget in the start-up trace.
class FirstPaintMark : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            StartupTrace::Mark("first paint");
            qApp->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int RunProgram(int argc, char** argv) {
    SingleInstance lock;
    // A copy started by RestartProgram may find the copy that started it still holding the
    // lock.
    const bool restarted = qEnvironmentVariableIsSet(SingleInstance::RestartMarker);
    const qint64 predecessor = qEnvironmentVariable(SingleInstance::RestartMarker).toLongLong();
    qunsetenv(SingleInstance::RestartMarker);
    // The first telephone link on the command line (the desktop's handler for tel:, sip:
    // and callto: passes one); anything else there is ignored.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.contains(QStringLiteral("--startup-trace")))
        StartupTrace::Enable();
    StartupTrace::Mark("main");
    const QString link = CallLink::FindInArguments(arguments);
    if (!(restarted ? lock.AcquireAfter(predecessor) : lock.Acquire())) {
        // Another copy runs: it takes the link, and this one ends at once either way.
        if (!link.isEmpty()) {
            QCoreApplication core(argc, argv);
            if (!LinkChannel::Send(link, LinkSendWaitMs))
                qWarning("Telvoro: the running copy did not take the link");
        }
        return 0;
    }

    StartupTrace::Mark("lock taken");
    // Chosen for this process only: programs started from here (the browser, a restarted
    // copy) make their own choice.
    const QByteArray platform = ChooseDisplayPlatform(QProcessEnvironment::systemEnvironment());
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    if (!platform.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    StartupTrace::Mark("QApplication made");
    if (const QString note = PlacementNote(QGuiApplication::platformName()); !note.isEmpty())
        qWarning("%s", qPrintable(note));
    app.setQuitOnLastWindowClosed(false);
    // Listening from the start, so a link sent while the window is still being made waits
    // in the channel.
    LinkChannel links;
    links.Listen();
    ApplicationTitle() = QStringLiteral("Telvoro");
    UseProgramFonts();

    StartupTrace::Mark("fonts");
    DataProtection protection;
    // The keyring is asked here, once, before any window, timer or engine runs: a keyring
    // that prompts or hangs costs at most its time-out, and nothing later waits on it.
    protection.FindKey();
    StartupTrace::Mark("key looked up");
    SettingsStore store(&protection);
    auto phone = CreateEngine();
    StartupTrace::Mark("engine module loaded");
    phone->GetConfiguration().setProtection(
        [&protection](const QString& text) { return protection.Protect(text); },
        [&protection](const QByteArray& blob) {
            return protection.Unprotect(blob).value_or(QString());
        });

    MainWindowServices services;
    services.phone = phone.get();
    services.store = &store;
    services.scriptDir = Paths::ExecutableDir();
    services.launchDetached = [](const QString& program, const QStringList& args) {
        QProcess::startDetached(program, args);
    };
    services.restartProgram = [] {
        StartNewCopy();
        QApplication::quit();
    };

    int code = 0;
    {
        TfrmMain frmMain(services);
        StartupTrace::Mark("main window made");
        // Hook: the secondary windows (incoming call, sound volume, settings) are created here.
        FirstPaintMark firstPaint;
        if (StartupTrace::Enabled())
            app.installEventFilter(&firstPaint);
        frmMain.show();
        StartupTrace::Mark("shown");
        QObject::connect(&links, &LinkChannel::linkReceived, &frmMain, &TfrmMain::OpenCallLink);
        if (!link.isEmpty())
            frmMain.OpenCallLink(link);
        code = app.exec();
        // Released before anything is torn down, so a restarted copy can start at once; the
        // link socket goes first, while no other copy can have made its own there.
        links.Close();
        lock.Release();
    }
    return code;
}

} // namespace telvoro
