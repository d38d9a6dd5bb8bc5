/*
 * Drives BillingClient against a local TinyHttpServer, plain or TLS, and checks what goes out on
 * the wire and what the single finished signal carries. Each test builds a client on the server's
 * base address, calls RequestAccount and reads the resulting AccountTransfer through a QSignalSpy
 * or a direct connection. The server's answer callback scripts the server's behaviour: status
 * lines, cookies, silence, huge replies or late replies. initTestCase adds a test authority to
 * Qt's default SSL configuration, and the https cases depend on this having happened first.
 */
#include "TinyHttpServer.h"
#include "account/AccountQuery.h"
#include "account/BillingClient.h"
#include "support/TestCertificates.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace telvoro;
using telvoro::test::TinyHttpServer;

namespace {

// Returns the AccountTransfer from the first finished emission. The spy must already hold one,
// which callers make sure of through FinishedOnce or a successful wait.
AccountTransfer Only(const QSignalSpy& spy) {
    return spy.first().first().value<AccountTransfer>();
}

// Waits for the one `finished` signal, then a little more to catch a second one.
bool FinishedOnce(QSignalSpy& spy, int waitMs = 5000) {
    if (!spy.wait(waitMs))
        return false;
    // A second emission, for example a failure followed by a time-out report, has to arrive within
    // this pause to be counted, so the size check below only catches duplicates that come quickly.
    QTest::qWait(200);
    return spy.size() == 1;
}

} // namespace

// pkiDir_ holds the generated keys and certificates for the whole run. pki_ is filled once in
// initTestCase and reused by every https row.
class TestBillingClient : public QObject {
    Q_OBJECT
    QTemporaryDir pkiDir_;
    test::TestCertificates pki_;

private slots:
    void initTestCase();
    void requestOnTheWire();
    void httpsIsVerified_data();
    void httpsIsVerified();
    void cookiesAreSentBack();
    void statusDecides_data();
    void statusDecides();
    void serverDownFailsAtOnce();
    void noProviderAddressSendsNothing();
    void silentServerTimesOut();
    void oversizedReplyFails_data();
    void oversizedReplyFails();
    void oneRequestAtATime();
    void destroyedWhileBusy();
};

// Checks the exact request line. The user name 'a b&c' is percent-encoded to a%20b%26c and joined
// to the digest by the bar. The request has no Authorization or Cookie header because this client
// has received no cookie yet.
void TestBillingClient::requestOnTheWire() {
    TinyHttpServer server;
    BillingClient client(QString::fromLatin1(server.base()));
    QSignalSpy spy(&client, &BillingClient::finished);
    const quint64 id = client.RequestAccount(AccountQuery::Build("a b&c", "1234"));
    // busy() is already true when RequestAccount returns, before the event loop has run.
    QVERIFY(client.busy());
    QVERIFY(FinishedOnce(spy));

    // QList::value(0) gives an empty array if no request arrived, so the checks below fail instead
    // of indexing out of range.
    const QByteArray head = server.requests.value(0);
    // The bar leaves as %7C: Qt's URL class encodes it, and servers decode it back.
    QCOMPARE(head.left(head.indexOf("\r\n")),
             QByteArray("GET /base/quandra/index.php/quandraSoftphone/read?l=a%20b%26c%7C"
                        "81DC9BDB52D04DC20036DBD8313ED055 HTTP/1.1"));
    QCOMPARE(TinyHttpServer::Header(head, "Accept"), QByteArray("text/html, */*"));
    QCOMPARE(TinyHttpServer::Header(head, "User-Agent"),
             QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
    QCOMPARE(TinyHttpServer::Header(head, "Content-Type"), QByteArray("text/html"));
    QVERIFY(TinyHttpServer::Header(head, "Authorization").isNull());
    QVERIFY(TinyHttpServer::Header(head, "Cookie").isNull());

    const AccountTransfer transfer = Only(spy);
    // The id returned by RequestAccount comes back in the transfer, which lets a caller match each
    // reply to its request.
    QCOMPARE(transfer.id, id);
    QVERIFY(transfer.ok);
    QVERIFY(transfer.transferTookPlace);
    QCOMPARE(transfer.body, QStringLiteral("ok"));
    QVERIFY(!client.busy());
}

// Runs once before all tests. If certificate generation fails, QtTest skips the remaining tests
// and prints the generator's error.
void TestBillingClient::initTestCase() {
    QVERIFY2(pki_.make(pkiDir_.path() + "/pki"), qPrintable(pki_.lastError()));
    // The test authority stands in for one of the system's: the client trusts it the way it
    // trusts those, through Qt's default configuration.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    QVERIFY(trusting.addCaCertificates(pki_.authority()));
    // This must happen before any test creates a BillingClient, because the client relies on the
    // default configuration for its trust.
    QSslConfiguration::setDefaultConfiguration(trusting);
}

// Over https the server must show a certificate from a trusted authority for the host in the
// address; otherwise not even the request (which carries the password digest) is sent.
void TestBillingClient::httpsIsVerified_data() {
    // Only the row where both conditions hold is accepted. A foreign authority alone, or an
    // address the certificate does not name alone, must each lead to rejection.
    QTest::addColumn<bool>("trustedAuthority");
    QTest::addColumn<bool>("byName");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("trusted authority, host named") << true << true << true;
    QTest::newRow("another authority") << false << true << false;
    QTest::newRow("host not named in the certificate") << true << false << false;
}

void TestBillingClient::httpsIsVerified() {
    QFETCH(bool, trustedAuthority);
    QFETCH(bool, byName);
    QFETCH(bool, accepted);
    QFile keyFile(pki_.serverKey());
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    // serverCertificate(trustedAuthority) picks a certificate issued by the trusted test authority
    // or by another one. value(0) takes the first certificate read from that path.
    tls.setLocalCertificate(
        QSslCertificate::fromPath(pki_.serverCertificate(trustedAuthority)).value(0));
    // The server asks for no client certificate, so only the client's check of the server is under
    // test.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    TinyHttpServer server(tls);
    QString base = QString::fromLatin1(server.base());
    // The same server is reached by IP instead of by name, so the host in the address is one the
    // certificate does not cover.
    if (!byName)
        base.replace("localhost", "127.0.0.1");
    BillingClient client(base);
    QSignalSpy spy(&client, &BillingClient::finished);
    client.RequestAccount(AccountQuery::Build("u", "1234"));
    QVERIFY(FinishedOnce(spy));
    const AccountTransfer transfer = Only(spy);
    QCOMPARE(transfer.ok, accepted);
    // Zero recorded requests after a rejected handshake show that the request line carrying the
    // digest never left the client.
    QCOMPARE(server.requests.size(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(transfer.body, QStringLiteral("ok"));
    } else {
        QVERIFY(!transfer.transferTookPlace);
        // The failure text is printed if it does not mention the SSL error.
        QVERIFY2(transfer.failure.contains("Ssl"), qPrintable(transfer.failure));
    }
}

// The first reply sets a cookie, and the second request from the same client instance must send it
// back. Each spy.wait returns at the next finished emission, so the second request starts only
// after the first one ended.
void TestBillingClient::cookiesAreSentBack() {
    TinyHttpServer server;
    server.answer = [](QTcpSocket* socket, const QByteArray&) {
        TinyHttpServer::Reply(socket, "200 OK", "ok", "Set-Cookie: sid=abc123; Path=/\r\n");
    };
    BillingClient client(QString::fromLatin1(server.base()));
    QSignalSpy spy(&client, &BillingClient::finished);
    client.RequestAccount(AccountQuery::Build("u", "p"));
    QVERIFY(spy.wait());
    client.RequestAccount(AccountQuery::Build("u", "p"));
    QVERIFY(spy.wait());
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(TinyHttpServer::Header(server.requests[1], "Cookie"), QByteArray("sid=abc123"));
}

// Only 2xx statuses count as ok. The 302 and 401 rows also show that the client neither follows a
// redirect nor retries after an authentication challenge, since exactly one request reaches the
// server.
void TestBillingClient::statusDecides_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<bool>("ok");
    QTest::newRow("200") << QByteArray("200 OK") << QByteArray() << true;
    QTest::newRow("204") << QByteArray("204 No Content") << QByteArray() << true;
    QTest::newRow("redirect not followed")
        << QByteArray("302 Found") << QByteArray("Location: /elsewhere\r\n") << false;
    QTest::newRow("404") << QByteArray("404 Not Found") << QByteArray() << false;
    QTest::newRow("500") << QByteArray("500 Internal Server Error") << QByteArray() << false;
    QTest::newRow("401 without retry")
        << QByteArray("401 Unauthorized") << QByteArray("WWW-Authenticate: Basic realm=x\r\n")
        << false;
}

void TestBillingClient::statusDecides() {
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, headers);
    QFETCH(bool, ok);
    TinyHttpServer server;
    server.answer = [&](QTcpSocket* socket, const QByteArray&) {
        // A 204 reply carries no body, so that row sends an empty one. The other rows send a
        // fragment of the account format so the test can show that a non-2xx body is dropped
        // instead of passed on.
        TinyHttpServer::Reply(socket, status, status.startsWith("204") ? "" : "[username]",
                              headers);
    };
    BillingClient client(QString::fromLatin1(server.base()));
    QSignalSpy spy(&client, &BillingClient::finished);
    client.RequestAccount(AccountQuery::Build("u", "p"));
    QVERIFY(FinishedOnce(spy));
    const AccountTransfer transfer = Only(spy);
    QCOMPARE(transfer.ok, ok);
    // The server answered, so the reply timer is due either way.
    QVERIFY(transfer.transferTookPlace);
    if (!ok) {
        QVERIFY(transfer.body.isEmpty());
        // The failure text must not echo the request address.
        QVERIFY(!transfer.failure.contains(QLatin1String("quandra")));
    }
    QCOMPARE(server.requests.size(), 1);
}

void TestBillingClient::serverDownFailsAtOnce() {
    // The probe listens on a free port and is destroyed at the end of the block. That leaves a
    // port with nothing listening, so the connection is refused.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    BillingClient client(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    client.setTimeoutMs(60000); // a failure within the wait below cannot be the time-out
    QSignalSpy spy(&client, &BillingClient::finished);
    client.RequestAccount(AccountQuery::Build("u", "p"));
    QCOMPARE(spy.size(), 0); // never from inside the call
    // Three seconds is far below the 60 s time-out, so the failure must come from the refused
    // connection itself.
    QVERIFY(FinishedOnce(spy, 3000));
    const AccountTransfer transfer = Only(spy);
    QVERIFY(!transfer.ok);
    QVERIFY(!transfer.transferTookPlace);
    QVERIFY(!transfer.failure.isEmpty());
}

// Without a provider the requests end as failures without being sent anywhere.
void TestBillingClient::noProviderAddressSendsNothing() {
    // Braces avoid the most vexing parse: with parentheses, client(QString()) would declare a
    // function.
    BillingClient client{QString()};
    QSignalSpy spy(&client, &BillingClient::finished);
    const quint64 first = client.RequestAccount(AccountQuery::Build("u", "p"));
    const quint64 second = client.RequestAccount(AccountQuery::Build("u", "p"));
    QCOMPARE(spy.size(), 0); // never from inside the call
    // Both requests end, in call order, each with its own id, even though neither was sent
    // anywhere.
    QTRY_COMPARE(spy.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto transfer = spy.at(i).first().value<AccountTransfer>();
        QCOMPARE(transfer.id, i == 0 ? first : second);
        QVERIFY(!transfer.ok);
        QVERIFY(!transfer.transferTookPlace);
        QCOMPARE(transfer.failure, QStringLiteral("no provider web address"));
    }
    QVERIFY(!client.busy());
}

void TestBillingClient::silentServerTimesOut() {
    TinyHttpServer server;
    server.answer = [](QTcpSocket*, const QByteArray&) {}; // accepts, never answers
    BillingClient client(QString::fromLatin1(server.base()));
    // The short time-out keeps the test fast. The failure text quotes the configured value, which
    // the '300 ms' check below relies on.
    client.setTimeoutMs(300);
    QSignalSpy spy(&client, &BillingClient::finished);
    client.RequestAccount(AccountQuery::Build("u", "p"));
    QVERIFY(FinishedOnce(spy));
    const AccountTransfer transfer = Only(spy);
    QVERIFY(!transfer.ok);
    QVERIFY(!transfer.transferTookPlace);
    QVERIFY(transfer.failure.contains(QLatin1String("300 ms")));
    QVERIFY(!client.busy());
}

// Three ways to deliver 10 MB: a Content-Length that announces it, a body streamed until the
// connection closes, and a single header line of that length.
void TestBillingClient::oversizedReplyFails_data() {
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("inHeader");
    QTest::newRow("Content-Length 10 MB") << true << false;
    QTest::newRow("10 MB until the connection closes") << false << false;
    QTest::newRow("10 MB header line") << false << true;
}

void TestBillingClient::oversizedReplyFails() {
    QFETCH(bool, announced);
    QFETCH(bool, inHeader);
    // 10 * 1024 * 1024 = 10,485,760 bytes.
    constexpr qint64 size = 10 * 1024 * 1024;
    TinyHttpServer server;
    server.answer = [announced, inHeader](QTcpSocket* socket, const QByteArray&) {
        // Connection: close lets a body without Content-Length end when the connection is closed.
        QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (announced)
            head += "Content-Length: " + QByteArray::number(size) + "\r\n";
        if (inHeader)
            socket->write(head + "X-Padding: ");
        else
            socket->write(head + "\r\nArray\n(\n    [username] => 1\n");
        socket->write(QByteArray(size, 'x'));
        if (inHeader)
            socket->write("\r\n\r\nArray\n(\n    [username] => 1\n");
        socket->disconnectFromHost();
    };
    BillingClient client(QString::fromLatin1(server.base()));
    // Only the header case ends by time-out. Three seconds keeps it well within the 10 s wait
    // below.
    if (inHeader)
        client.setTimeoutMs(3000);
    QSignalSpy spy(&client, &BillingClient::finished);
    client.RequestAccount(AccountQuery::Build("u", "p"));
    QVERIFY(FinishedOnce(spy, 10000));
    const AccountTransfer transfer = Only(spy);
    QVERIFY(!transfer.ok);
    // Nothing received is passed on when the transfer fails, not even the part that did arrive.
    QVERIFY(transfer.body.isEmpty());
    // A header line that never ends is never a status line: the time-out ends it.
    QCOMPARE(transfer.transferTookPlace, !inHeader);
    if (inHeader)
        QVERIFY(transfer.failure.contains(QLatin1String("3000 ms")));
}

// The server records each request and each answer in events. The final order proves that the
// second request goes out only after the first reply has arrived.
void TestBillingClient::oneRequestAtATime() {
    TinyHttpServer server;
    QStringList events;
    server.answer = [&events](QTcpSocket* socket, const QByteArray& head) {
        const bool first = head.contains("l=first");
        events << (first ? "asked first" : "asked second");
        // The first answer is late; the second request must still wait for it.
        QTimer::singleShot(first ? 300 : 0, socket, [socket, first, &events] {
            events << (first ? "answered first" : "answered second");
            TinyHttpServer::Reply(socket, "200 OK", first ? "one" : "two");
        });
    };
    BillingClient client(QString::fromLatin1(server.base()));
    QSignalSpy spy(&client, &BillingClient::finished);
    const quint64 first = client.RequestAccount(AccountQuery::Build("first", "p"));
    // The 50 ms of event loop let the first request reach the server before the second one is
    // issued.
    QTest::qWait(50);
    const quint64 second = client.RequestAccount(AccountQuery::Build("second", "p"));
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(events,
             QStringList({"asked first", "answered first", "asked second", "answered second"}));
    QCOMPARE(spy[0].first().value<AccountTransfer>().id, first);
    QCOMPARE(spy[0].first().value<AccountTransfer>().body, QStringLiteral("one"));
    QCOMPARE(spy[1].first().value<AccountTransfer>().id, second);
    QCOMPARE(spy[1].first().value<AccountTransfer>().body, QStringLiteral("two"));
}

// The server never answers, so the first request hangs and the second waits behind it. Destroying
// the client must emit finished for neither of them.
void TestBillingClient::destroyedWhileBusy() {
    TinyHttpServer server;
    server.answer = [](QTcpSocket*, const QByteArray&) {};
    auto client = std::make_unique<BillingClient>(QString::fromLatin1(server.base()));
    int signals_ = 0;
    connect(client.get(), &BillingClient::finished, this, [&signals_] { ++signals_; });
    client->RequestAccount(AccountQuery::Build("u", "p"));
    client->RequestAccount(AccountQuery::Build("u", "p"));
    // Waiting for the first request to arrive puts the client in the middle of a transfer when it
    // is destroyed. Only one request is seen because the second is still waiting.
    QTRY_COMPARE(server.requests.size(), 1);
    client.reset();
    // The pause gives any pending emission a chance to run after the reset.
    QTest::qWait(100);
    QCOMPARE(signals_, 0);
}

// Uses QCoreApplication, since the tests need only networking and timers.
QTEST_GUILESS_MAIN(TestBillingClient)
#include "tst_billingclient.moc"
