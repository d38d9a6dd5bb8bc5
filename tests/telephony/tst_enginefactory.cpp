// The engine module is loaded on first use: a module that cannot be loaded or that creates no
// engine is reported as a failure, never used.
#include "shell/Failure.h"
#include "telephony/EngineFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

class TestEngineFactory : public QObject {
    Q_OBJECT

private slots:
    void unusableModuleIsAFailure_data() {
        QTest::addColumn<QString>("module"); // what lies beside the program as the module
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("inBuildTree"); // where the copy of the program runs
        QTest::newRow("not a library") << "garbage"
                                       << "The SIP engine cannot be loaded: " << true;
        QTest::newRow("creates no engine")
            << NULL_ENGINE_MODULE << "The SIP engine module could not create the engine" << true;
        // Anywhere else it is an installed program, which takes the module from the module
        // directory it was built for (none is installed for this build's prefix).
        QTest::newRow("installed")
            << NULL_ENGINE_MODULE << "The SIP engine cannot be loaded: " << false;
    }
    // Run from its build tree, the program finds the module beside itself: a copy of this
    // test runs beside each one, in a folder of the build tree or elsewhere.
    void unusableModuleIsAFailure() {
        QFETCH(QString, module);
        QFETCH(QString, expected);
        QFETCH(bool, inBuildTree);
        if (qEnvironmentVariableIsSet("TELVORO_EXPECTED_FAILURE")) {
            auto engine = CreateEngine();
            engine->GetConfiguration().ServerHost = "127.0.0.1";
            QString text;
            for (int attempt = 0; attempt < 2; ++attempt) { // and again on the next use
                try {
                    engine->StartEngine();
                } catch (const Failure& failure) {
                    text = failure.text();
                }
                QVERIFY2(text.startsWith(qEnvironmentVariable("TELVORO_EXPECTED_FAILURE")),
                         qPrintable(text));
            }
            return;
        }
        QTemporaryDir dir(
            (inBuildTree ? QStringLiteral(TELVORO_BINARY_DIR "/tests") : QDir::tempPath()) +
            "/enginefactory-XXXXXX");
        QVERIFY(dir.isValid());
        const QString program = dir.filePath("tst_enginefactory");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        const QString beside = dir.filePath(EngineModuleName);
        if (module == "garbage") {
            QFile file(beside);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not an ELF object\n");
        } else {
            QVERIFY(QFile::copy(module, beside));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TELVORO_EXPECTED_FAILURE", expected);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(program, {"unusableModuleIsAFailure:" + QString(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(30000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(output));
        QVERIFY2(output.contains("PASS   : TestEngineFactory::unusableModuleIsAFailure("),
                 qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestEngineFactory)
#include "tst_enginefactory.moc"
