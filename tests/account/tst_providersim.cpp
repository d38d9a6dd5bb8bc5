/*
 * Runs the provider simulator program as a child process and checks the real BillingClient and
 * AccountReply against it. Sim writes a two-account JSON file into a temporary directory, starts
 * the program on port 0 and takes the base address from its first output line. Tests then sign in
 * through Ask, fetch the web panel, sign-up and download pages with QNetworkAccessManager, or read
 * the simulator's log. Command-line knobs make the simulator misbehave so that client failures can
 * be checked end to end.
 */
#include "account/AccountQuery.h"
#include "account/AccountReply.h"
#include "account/BillingClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

namespace {

// Written as account 1001's version and passed to AccountReply as the client's own identifier.
const QString ClientId = QStringLiteral("Vexim-1.0.4");

// The simulator started on a free port with its own accounts file and log.
class Sim {
public:
    // The accounts file is written before the process starts, so the simulator can read it at
    // launch. Port 0 lets the system choose a free port, which the first output line reports. If
    // no output arrives within 5 s, base_ stays empty; signInAgainstTheSimulator checks for that.
    explicit Sim(const QStringList& knobs = {}) {
        WriteAccounts(QStringLiteral("12.3456"));
        process_.setProgram(QStringLiteral(PROVIDER_SIM));
        process_.setArguments(
            QStringList{"--port", "0", "--accounts", accountsFile(), "--log", logFile()} + knobs);
        process_.start();
        if (process_.waitForReadyRead(5000)) {
            const QByteArray line = process_.readLine().trimmed();
            // "listening on http://127.0.0.1:PORT/"
            base_ = QString::fromLatin1(line.mid(line.indexOf("http://")));
        }
    }
    // Kills the process and waits for it to end. The destructor body runs before dir_ is
    // destroyed, so the process is gone before its files are removed.
    ~Sim() {
        process_.kill();
        process_.waitForFinished();
    }

    QString base() const { return base_; }
    QString accountsFile() const { return dir_.filePath(QStringLiteral("accounts.json")); }
    QString logFile() const { return dir_.filePath(QStringLiteral("sim.log")); }
    QByteArray log() const {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Rewrites the whole file, and only the credit varies between calls, so a test can change the
    // balance while the simulator runs. The second account stores a digest instead of a password
    // and has empty names and a numeric credit.
    void WriteAccounts(const QString& credit) {
        const QJsonArray accounts{
            QJsonObject{{"username", "1001"},
                        {"password", "secret"},
                        {"firstname", "Ana"},
                        {"lastname", "Lima"},
                        {"credit", credit},
                        {"currency", "EUR"},
                        {"version", ClientId}},
            QJsonObject{{"username", "a b&c"},
                        {"digest", QString::fromLatin1(AccountQuery::PasswordDigest("pw"))},
                        {"firstname", ""},
                        {"lastname", ""},
                        {"credit", 7},
                        {"currency", "USD"}},
        };
        QFile file(accountsFile());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(QJsonObject{{"accounts", accounts}}).toJson());
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString base_;
};

// One account request through the real client.
AccountTransfer Ask(const QString& base, const QString& user, const QString& password,
                    int timeoutMs = BillingClient::DefaultTimeoutMs) {
    // Uses a fresh client for each call, so no cookie or pending request carries over. If no
    // signal arrives within 15 s, returns a default-constructed transfer, which knobs tells apart
    // from a real one by its id.
    BillingClient client(base);
    client.setTimeoutMs(timeoutMs);
    QSignalSpy spy(&client, &BillingClient::finished);
    client.RequestAccount(AccountQuery::Build(user, password));
    if (!spy.wait(15000))
        return {};
    return spy.first().first().value<AccountTransfer>();
}

} // namespace

class TestProviderSim : public QObject {
    Q_OBJECT
private slots:
    void signInAgainstTheSimulator_data();
    void signInAgainstTheSimulator();
    void creditChangesBetweenRequests();
    void logMasksTheDigest();
    void cookieIsReturned();
    void pages_data();
    void pages();
    void knobs_data();
    void knobs();
};

void TestProviderSim::signInAgainstTheSimulator_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("credit");
    QTest::newRow("accepted") << "1001"
                              << "secret" << QString() << "Ana Lima"
                              << "EUR 12.34";
    QTest::newRow("wrong password")
        << "1001"
        << "Secret" << AccountTexts::WrongCredentials << QString() << QString();
    QTest::newRow("unknown user") << "1002"
                                  << "secret" << AccountTexts::WrongCredentials << QString()
                                  << QString();
    QTest::newRow("encoded user name, stored digest, no names") << "a b&c"
                                                                << "pw" << QString() << "a b&c"
                                                                << "USD 7";
}

// Every row expects ok because wrong credentials still arrive as a successful transfer. Only
// AccountReply, reading the body, finds the rejection.
void TestProviderSim::signInAgainstTheSimulator() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, error);
    QFETCH(QString, name);
    QFETCH(QString, credit);
    Sim sim;
    QVERIFY(!sim.base().isEmpty());
    const AccountTransfer transfer = Ask(sim.base(), user, password);
    QVERIFY(transfer.ok);

    QTemporaryDir dir;
    // The first field is false here, while the refresh context in creditChangesBetweenRequests
    // passes true. The account file path lies in a throw-away directory.
    const ReplyOutcome outcome = AccountReply::Process(
        transfer.body, {false, user, ClientId, dir.filePath(QStringLiteral("inf.ini")), {}});
    QCOMPARE(outcome.signInError, error);
    QCOMPARE(outcome.nameText, name);
    QCOMPARE(outcome.creditText, credit);
    // Sign-in is expected to complete exactly when there is no error text.
    QCOMPARE(outcome.completeSignIn, error.isEmpty());
    QVERIFY(!outcome.versionNotice);
}

// Rewriting the accounts file between two requests to the same running simulator changes the shown
// credit: 12.3456 is shown as EUR 12.34, then 0.5 as EUR 0.5.
void TestProviderSim::creditChangesBetweenRequests() {
    Sim sim;
    QTemporaryDir dir;
    const ReplyContext refresh{true, {}, ClientId, dir.filePath(QStringLiteral("inf.ini")), {}};
    QCOMPARE(AccountReply::Process(Ask(sim.base(), "1001", "secret").body, refresh).creditText,
             QStringLiteral("EUR 12.34"));
    sim.WriteAccounts(QStringLiteral("0.5"));
    QCOMPARE(AccountReply::Process(Ask(sim.base(), "1001", "secret").body, refresh).creditText,
             QStringLiteral("EUR 0.5"));
}

// One client request and one web panel request must leave exactly two log lines, with the secret
// part of each replaced by ***. Neither the digest nor the plain password may appear anywhere in
// the log.
void TestProviderSim::logMasksTheDigest() {
    Sim sim;
    QVERIFY(Ask(sim.base(), "1001", "secret").ok);
    QNetworkAccessManager manager;
    QNetworkReply* panel =
        manager.get(QNetworkRequest(AccountQuery::WebPanelAddress(sim.base(), "1001", "secret")));
    QTRY_VERIFY(panel->isFinished());
    // The reply belongs to the caller, so it is deleted once it has finished.
    delete panel;
    const QByteArray log = sim.log();
    QCOMPARE(log.count("\n"), 2);
    QVERIFY(log.contains("GET /quandra/index.php/quandraSoftphone/read?l=1001%7C*** HTTP/1.1\" "
                         "200 accepted 1001"));
    QVERIFY(log.contains("remote=1&user=1001&password=*** HTTP/1.1\" 200 web panel for 1001"));
    QVERIFY(!log.contains(AccountQuery::PasswordDigest("secret")));
    QVERIFY(!log.contains("secret"));
}

void TestProviderSim::cookieIsReturned() {
    // With --set-cookie the simulator sets sid=42. Its log shows no cookie on the first request
    // and the sid cookie, by name, on the second, so the client sent it back.
    Sim sim({"--set-cookie", "sid=42"});
    BillingClient client(sim.base());
    QSignalSpy spy(&client, &BillingClient::finished);
    client.RequestAccount(AccountQuery::Build("1001", "secret"));
    client.RequestAccount(AccountQuery::Build("1001", "secret"));
    QTRY_COMPARE(spy.size(), 2);
    const QList<QByteArray> lines = sim.log().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(!lines[0].contains("cookies="));
    QVERIFY(lines[1].endsWith("accepted 1001 cookies=sid"));
}

void TestProviderSim::pages_data() {
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<QByteArray>("expected");
    const QString base = QStringLiteral("http://placeholder/");
    QTest::newRow("web panel") << AccountQuery::WebPanelAddress(base, "1001", "secret")
                               << QByteArray("Welcome, Ana Lima.");
    QTest::newRow("web panel, wrong password")
        << AccountQuery::WebPanelAddress(base, "1001", "") << QByteArray("Sign-in failed.");
    QTest::newRow("sign-up") << AccountQuery::SignUpAddress(base) << QByteArray("Sign up");
    QTest::newRow("download") << AccountQuery::NewVersionAddress(base) << QByteArray("Demo");
}

void TestProviderSim::pages() {
    QFETCH(QUrl, address);
    QFETCH(QByteArray, expected);
    Sim sim;
    QUrl url = address;
    // Port and host are changed on a copy, keeping the path and query that the AccountQuery
    // helpers built.
    url.setPort(QUrl(sim.base()).port());
    url.setHost(QStringLiteral("127.0.0.1"));
    QNetworkAccessManager manager;
    // The unique_ptr deletes the reply when the test returns.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY2(reply->readAll().contains(expected), qPrintable(url.toString()));
}

// transferTookPlace is true when the simulator sent a status line. The huge body, the redirect and
// the 503 all answer, while the 3000 ms delay passes the 500 ms time-out given to Ask and ends
// with no transfer.
void TestProviderSim::knobs_data() {
    QTest::addColumn<QStringList>("knobs");
    QTest::addColumn<bool>("transferTookPlace");
    QTest::newRow("10 MB body") << QStringList{"--huge-body", "10485760"} << true;
    QTest::newRow("redirect") << QStringList{"--redirect", "http://127.0.0.1:9/"} << true;
    QTest::newRow("status 503") << QStringList{"--status", "503"} << true;
    QTest::newRow("slow answer") << QStringList{"--delay", "3000"} << false;
}

void TestProviderSim::knobs() {
    QFETCH(QStringList, knobs);
    QFETCH(bool, transferTookPlace);
    Sim sim(knobs);
    const AccountTransfer transfer = Ask(sim.base(), "1001", "secret", 500);
    // A non-zero id shows that finished actually fired, as opposed to Ask's default transfer.
    QVERIFY(transfer.id != 0);
    QVERIFY(!transfer.ok);
    QCOMPARE(transfer.transferTookPlace, transferTookPlace);
}

// Needs no GUI; the simulator runs as a separate process.
QTEST_GUILESS_MAIN(TestProviderSim)
#include "tst_providersim.moc"
