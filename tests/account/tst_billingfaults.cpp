// A billing server that misbehaves, seen from the real window (scripted engine): every fault
// ends the sign-in attempt with the connection message, at once or after the request's
// time-out; after sign-in the same faults leave the credit refresh silent. The window's event
// loop keeps running meanwhile (its longest stall is printed).
#include "TinyHttpServer.h"
#include "account/BillingClient.h"
#include "account/SignInSession.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/SettingsStore.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace telvoro;
using test::TinyHttpServer;

namespace {

const QString ConnectionProblem =
    QStringLiteral("We're sorry, We have a problem with connect to our server.");

const QByteArray AcceptedReply = "Array\n(\n    [username] => 1001\n    [credit] => 12.3456\n"
                                 "    [currency] => EUR\n)\n";

enum class Fault {
    Refused,
    NeverAnswers,
    ByteASecond,
    NotHttp,
    GarbageBody,
    TenMegabytes,
    Redirect,
    ServerError,
};

// The longest time the event loop went without running a 5 ms timer.
class StallMeter {
public:
    StallMeter() {
        tick_.setInterval(5);
        QObject::connect(&tick_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, since_.restart()); });
        since_.start();
        tick_.start();
    }
    qint64 longestMs() const { return longest_; }

private:
    QTimer tick_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

enum class Shown { AtOnce, AtTimeOut, ByReplyTimer };

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Shown)

class TestBillingFaults : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    test::ScriptedMainWindow win_;
    QStringList failures_;

    TfrmMain* w() const { return win_.window(); }
    const MainView& v() const { return win_.view(); }

    void writeProvider(const QByteArray& webBase) {
        QFile f(dirs_.providerFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Provider]\nSipHost=127.0.0.1:5999\nWebBase=" + webBase + "\n");
    }

    void openWindow() {
        win_.open(test::ScriptedMainWindow::Secrets::Protected);
        w()->show();
    }

    void signIn() {
        for (auto [field, text] : {std::pair{v().edtUsername, QStringLiteral("1001")},
                                   std::pair{v().edtPasswd, QStringLiteral("pw1001")}}) {
            field->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
            field->setText(text);
        }
        v().chRM->setFocus();
        v().btnLogin->click();
    }

    static void serve(TinyHttpServer& server, Fault fault) {
        server.answer = [fault](QTcpSocket* socket, const QByteArray& head) {
            switch (fault) {
            case Fault::Refused:
            case Fault::NeverAnswers:
                break;
            case Fault::ByteASecond: {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n");
                auto* drip = new QTimer(socket);
                QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("A"); });
                drip->start(1000);
                break;
            }
            case Fault::NotHttp:
                socket->write(QByteArray("\x00\xff\xfe SSH-2.0 nothing here\r\n\r\n", 28));
                socket->disconnectFromHost();
                break;
            case Fault::GarbageBody: {
                QByteArray junk(4096, Qt::Uninitialized);
                QRandomGenerator gen(22);
                for (char& c : junk)
                    c = static_cast<char>(gen.bounded(256));
                // Bits of the reply format without the user name: still not an account.
                junk += "\n[Username] => x\n\xc3\x28 ]] [[ =>\n";
                TinyHttpServer::Reply(socket, "200 OK", junk);
                break;
            }
            case Fault::TenMegabytes:
                // No length announced: the body streams in until the connection closes.
                socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nArray\n(\n"
                              "    [username] => 1001\n");
                socket->write(QByteArray(10 * 1024 * 1024, 'x'));
                socket->disconnectFromHost();
                break;
            case Fault::Redirect:
                // The address it points to would accept the sign-in.
                if (head.contains("/accepted"))
                    TinyHttpServer::Reply(socket, "200 OK",
                                          "Array\n(\n    [username] => 1001\n)\n");
                else
                    TinyHttpServer::Reply(socket, "302 Found", "", "Location: /accepted\r\n");
                break;
            case Fault::ServerError:
                TinyHttpServer::Reply(socket, "500 Internal Server Error",
                                      "Array\n(\n    [username] => 1001\n)\n");
                break;
            }
        };
    }

private slots:
    void initTestCase() {
        SetFailureSink([this](const QString& t) { failures_.append(t); });
        qRegisterMetaType<Fault>();
    }

    void init() {
        QFile::remove(SettingsStore::DefaultFile());
        failures_.clear();
        ApplicationTitle() = "Telvoro";
        CurrentLanguage() = EnglishLanguage;
    }

    void cleanup() { win_.closeWindow(); }

    void faultEndsTheAttempt_data() {
        QTest::addColumn<Fault>("fault");
        // When the message first shows: when the transfer fails, at the time-out, or only
        // when the reply timer processes a reply that arrived whole.
        QTest::addColumn<Shown>("shown");
        // The server sent a status line: the reply timer runs 4 s later and shows the
        // message again.
        QTest::addColumn<bool>("replyProcessed");
        QTest::newRow("connection refused") << Fault::Refused << Shown::AtOnce << false;
        QTest::newRow("accepts, never answers") << Fault::NeverAnswers << Shown::AtTimeOut << false;
        QTest::newRow("one byte a second") << Fault::ByteASecond << Shown::AtTimeOut << true;
        QTest::newRow("not HTTP") << Fault::NotHttp << Shown::AtOnce << false;
        QTest::newRow("200 with garbage") << Fault::GarbageBody << Shown::ByReplyTimer << true;
        QTest::newRow("10 MB") << Fault::TenMegabytes << Shown::AtOnce << true;
        QTest::newRow("redirect") << Fault::Redirect << Shown::AtOnce << true;
        QTest::newRow("500") << Fault::ServerError << Shown::AtOnce << true;
    }

    void faultEndsTheAttempt() {
        QFETCH(Fault, fault);
        QFETCH(Shown, shown);
        QFETCH(bool, replyProcessed);

        TinyHttpServer server;
        serve(server, fault);
        QByteArray base = server.base();
        if (fault == Fault::Refused) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            base = "http://127.0.0.1:" + QByteArray::number(probe.serverPort()) + "/";
        }
        writeProvider(base);
        openWindow();

        StallMeter stalls;
        QElapsedTimer sinceRequest;
        connect(w()->session()->timer("timerWt"), &QTimer::timeout, this,
                [&sinceRequest] { sinceRequest.start(); });
        signIn();
        QVERIFY(v().pnWt->isVisible());

        const int timeoutMs = BillingClient::DefaultTimeoutMs;
        QTimer* timerGrab = w()->session()->timer("timerGrab");
        if (shown == Shown::ByReplyTimer) {
            QTRY_VERIFY_WITH_TIMEOUT(timerGrab->isActive(), 10000);
            QVERIFY(!v().pnErr->isVisible());
        }
        QTRY_VERIFY_WITH_TIMEOUT(v().pnErr->isVisible(), timeoutMs + 15000);
        const qint64 shownAfter = sinceRequest.elapsed();
        QCOMPARE(v().lblErr->text(), ConnectionProblem);
        QVERIFY(v().pnLogin->isVisible());
        QVERIFY(!v().pnWt->isVisible());
        // A coarse timer may fire up to 5 % early.
        if (shown == Shown::AtTimeOut)
            QVERIFY2(shownAfter >= timeoutMs * 95 / 100, qPrintable(QString::number(shownAfter)));
        else
            QVERIFY2(shownAfter < timeoutMs, qPrintable(QString::number(shownAfter)));

        if (shown != Shown::ByReplyTimer) {
            QCOMPARE(timerGrab->isActive(), replyProcessed);
            if (replyProcessed) {
                QTRY_VERIFY_WITH_TIMEOUT(!timerGrab->isActive(), 6000);
                QCOMPARE(v().lblErr->text(), ConnectionProblem);
                QVERIFY(v().pnErr->isVisible());
            }
        }
        // Nothing of the faulty reply reached the engine or the account file.
        QVERIFY(!w()->session()->SignInDone());
        QVERIFY(!win_.phone()->calls.contains("StartEngine"));
        QVERIFY(!QFile::exists(dirs_.dataDir() + "/inf.ini"));
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
        if (fault == Fault::Redirect)
            QCOMPARE(server.requests.size(), 1);

        // The window stayed usable: its event loop never stood still for long (a generous
        // bound for a busy machine; the figure is printed).
        qInfo("longest event-loop stall: %lld ms", stalls.longestMs());
        QVERIFY2(stalls.longestMs() < 1500, qPrintable(QString::number(stalls.longestMs())));
    }

    // After sign-in the same faults hit the credit refresh: nothing is said, the signed-in
    // view and the credit stay as they were.
    void faultDuringCreditRefreshIsSilent_data() {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("connection refused") << Fault::Refused;
        QTest::newRow("not HTTP") << Fault::NotHttp;
        QTest::newRow("200 with garbage") << Fault::GarbageBody;
        QTest::newRow("10 MB") << Fault::TenMegabytes;
        QTest::newRow("redirect") << Fault::Redirect;
        QTest::newRow("500") << Fault::ServerError;
    }

    void faultDuringCreditRefreshIsSilent() {
        QFETCH(Fault, fault);
        TinyHttpServer server;
        serve(server, fault);
        const TinyHttpServer::Answer faulty = server.answer;
        server.answer = [&server, faulty](QTcpSocket* socket, const QByteArray& head) {
            if (server.requests.size() == 1)
                TinyHttpServer::Reply(socket, "200 OK", AcceptedReply);
            else
                faulty(socket, head);
        };
        writeProvider(server.base());
        openWindow();
        signIn();
        QTRY_VERIFY_WITH_TIMEOUT(w()->session()->SignInDone(), 10000);
        const QString credit = v().lblCredit->text();
        QCOMPARE(credit, QString("EUR 12.34"));
        if (fault == Fault::Refused)
            server.close();

        auto* client = w()->session()->findChild<BillingClient*>();
        QVERIFY(client);
        QSignalSpy ended(client, &BillingClient::finished);
        StallMeter stalls;
        w()->session()->ArmCreditRefresh();
        QVERIFY(ended.wait(15000));
        // The reply timer, where the transfer armed it, has run as well.
        QTRY_VERIFY_WITH_TIMEOUT(!w()->session()->timer("timerGrab")->isActive(), 6000);
        QVERIFY(v().pnMain->isVisible());
        QVERIFY(!v().pnErr->isVisible());
        QCOMPARE(v().lblCredit->text(), credit);
        QVERIFY(w()->session()->SignInDone());
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
        qInfo("longest event-loop stall: %lld ms", stalls.longestMs());
        QVERIFY2(stalls.longestMs() < 1500, qPrintable(QString::number(stalls.longestMs())));
    }
};

QTEST_MAIN(TestBillingFaults)
#include "tst_billingfaults.moc"
