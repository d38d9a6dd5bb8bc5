/*
 * Tests the account reply handling and the account query building with Qt Test, without widgets.
 * process sends server replies through AccountReply::Process, using a temporary account-file path
 * and a translator that marks its output, then compares each field of the outcome with its row.
 * afterTransfer covers what a finished or failed transfer leaves for the reply timer. The
 * remaining cases check the exact text written to the account file, that a failed write still
 * completes the sign-in, and the query and web addresses built from a user name and password.
 */
#include "account/AccountQuery.h"
#include "account/AccountReply.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

namespace {
// Every context passes this as the client's own version, so a reply carrying exactly this text
// raises no notice.
const QString ClientId = QStringLiteral("Vexim-1.0.4");

// A reply in the server's "Array ( [key] => value )" form.
QString Reply(const QString& first, const QString& last, const QString& credit,
              const QString& version = ClientId) {
    // The username is fixed at 1001 and the currency at EUR; the other rows vary only names,
    // credit and version.
    QString r = QStringLiteral("Array\n(\n    [username] => 1001\n    [firstname] => %1\n"
                               "    [lastname] => %2\n    [credit] => %3\n"
                               "    [currency] => EUR\n")
                    .arg(first, last, credit);
    // A null version drops the line altogether, while an empty one keeps a line with no value; the
    // rows at 674 and 677 rely on this difference.
    if (!version.isNull())
        r += QStringLiteral("    [version] => %1\n").arg(version);
    return r + QStringLiteral(")\n");
}

// The "T:" mark shows which expected texts went through the context's translator; afterTransfer
// expects its error unmarked.
QString Tr(const QString& text) {
    return QStringLiteral("T:") + text;
}
} // namespace

class TestAccountReply : public QObject {
    Q_OBJECT
private slots:
    void process_data();
    void process();
    void afterTransfer_data();
    void afterTransfer();
    void rewriteMatchesTheAccountFile();
    void failedWriteStillRunsTheLaterSteps();
    void digestAndQuery_data();
    void digestAndQuery();
    void addresses();
};

void TestAccountReply::process_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("signInDone");
    // A null QString in the text columns means the outcome must leave that label unset, not set it
    // to empty.
    QTest::addColumn<QString>("error");  // expected sign-in error (translated)
    QTest::addColumn<QString>("name");   // expected lblName; null = left alone
    QTest::addColumn<QString>("credit"); // expected lblCredit; null = left alone
    QTest::addColumn<bool>("notice");    // new-version notice
    QTest::addColumn<bool>("complete");  // CompleteSignIn

    const QString none;
    const QString conn = Tr(AccountTexts::ConnectionProblem);
    const QString wrong = Tr(AccountTexts::WrongCredentials);

    // A credit of 12.3456 shows as 12.34, and 0.999 as 0.99 below, so the credit is cut after two
    // decimals, not rounded.
    QTest::newRow("example") << Reply("Ana", "Lima", "12.3456") << false << none << "Ana Lima"
                             << "EUR 12.34" << false << true;
    // A "[msg]" marker counts as a rejection even with text after it, and it wins over a complete
    // reply in the next row.
    QTest::newRow("rejected, text after the marker")
        << "Array\n(\n    [msg] => Invalid user\n)\ntrailing" << false << wrong << none << none
        << false << false;
    QTest::newRow("both markers: rejected") << "[msg] => no\n" + Reply("Ana", "Lima", "1") << false
                                            << wrong << none << none << false << false;
    // Keys match case-sensitively: "[Username]" is not recognised, so the reply counts as a
    // connection problem.
    QTest::newRow("Username only") << "Array\n(\n    [Username] => 1001\n)\n"
                                   << false << conn << none << none << false << false;
    QTest::newRow("empty") << "" << false << conn << none << none << false << false;
    // Once signed in, an empty, rejected or unrecognised reply sets nothing and shows no error, so
    // a failed credit refresh stays silent.
    QTest::newRow("empty after sign-in") << "" << true << none << none << none << false << false;
    QTest::newRow("rejected after sign-in")
        << "[msg]" << true << none << none << none << false << false;
    QTest::newRow("unrecognised after sign-in")
        << "<html>oops</html>" << true << none << none << none << false << false;
    QTest::newRow("credit 0.999") << Reply("Ana", "Lima", "0.999") << false << none << "Ana Lima"
                                  << "EUR 0.99" << false << true;
    // Shorter credits are not padded: "7" stays "7", "7.5" stays "7.5", and "5." keeps its point.
    QTest::newRow("credit 7") << Reply("Ana", "Lima", "7") << false << none << "Ana Lima"
                              << "EUR 7" << false << true;
    QTest::newRow("credit 7.5") << Reply("Ana", "Lima", "7.5") << false << none << "Ana Lima"
                                << "EUR 7.5" << false << true;
    QTest::newRow("credit 5.") << Reply("Ana", "Lima", "5.") << false << none << "Ana Lima"
                               << "EUR 5." << false << true;
    // Blanks inside the first name are removed, while the single blank before the last name stays,
    // even when the last name is empty, which gives "Ana ".
    QTest::newRow("two-word first name")
        << Reply("Ana Maria", "Lima", "1") << false << none << "AnaMaria Lima"
        << "EUR 1" << false << true;
    QTest::newRow("last name empty") << Reply("Ana", "", "1") << false << none << "Ana "
                                     << "EUR 1" << false << true;
    // With both names empty, the user name typed in the context is shown instead.
    QTest::newRow("both names empty: typed user name")
        << Reply("", "", "1") << false << none << "typed name"
        << "EUR 1" << false << true;
    // The version comparison is case-sensitive. A mismatch raises the notice and holds back
    // CompleteSignIn, but the name and credit are still shown.
    QTest::newRow("version differs by case")
        << Reply("Ana", "Lima", "1", "vexim-1.0.4") << false << none << "Ana Lima"
        << "EUR 1" << true << false;
    QTest::newRow("version missing: no check")
        << Reply("Ana", "Lima", "1", QString()) << false << none << "Ana Lima"
        << "EUR 1" << false << true;
    QTest::newRow("version empty: no check")
        << Reply("Ana", "Lima", "1", "") << false << none << "Ana Lima"
        << "EUR 1" << false << true;
    // Without the "Array (" head, the first line is already a key, and the currency comes from the
    // reply, here USD.
    QTest::newRow("first line carries username")
        << "[username] => 1001\n[firstname] => Ana\n[lastname] => Lima\n[credit] => 3.14159\n"
           "[currency] => USD\n"
        << false << none << "Ana Lima"
        << "USD 3.14" << false << true;
    QTest::newRow("CR LF lines")
        << "Array\r\n(\r\n    [username] => 1\r\n    [firstname] => Ana\r\n"
           "    [lastname] => Lima\r\n    [credit] => 2.5\r\n    [currency] => EUR\r\n)\r\n"
        << false << none << "Ana Lima"
        << "EUR 2.5" << false << true;
    // "name=value" lines are read like the bracketed form, and an unrelated first line is ignored.
    QTest::newRow("name=value lines work too")
        << "x\nusername=1\nfirstname=Ana\nlastname=Lima\ncredit=9\ncurrency=EUR\n"
        << false << none << "Ana Lima"
        << "EUR 9" << false << true;
    // A refresh after sign-in sets only the credit and never completes the sign-in again, but a
    // new version is still announced.
    QTest::newRow("credit refresh: credit only")
        << Reply("Bo", "Li", "4.567") << true << none << none << "EUR 4.56" << false << false;
    QTest::newRow("credit refresh announcing a version")
        << Reply("Bo", "Li", "4", "Vexim-2.0") << true << none << none << "EUR 4" << true << false;
}

void TestAccountReply::process() {
    QFETCH(QString, reply);
    QFETCH(bool, signInDone);
    QFETCH(QString, error);
    QFETCH(QString, name);
    QFETCH(QString, credit);
    QFETCH(bool, notice);
    QFETCH(bool, complete);

    QTemporaryDir dir;
    const QString inf = dir.filePath(QStringLiteral("inf.ini"));
    // The fields are, in order: sign-in already done, typed user name, client version,
    // account-file path and translator.
    const ReplyContext context{signInDone, QStringLiteral("typed name"), ClientId, inf, Tr};
    const ReplyOutcome outcome = AccountReply::Process(reply, context);

    QCOMPARE(outcome.signInError, error);
    QCOMPARE(outcome.setName, !name.isNull());
    if (!name.isNull())
        QCOMPARE(outcome.nameText, name);
    QCOMPARE(outcome.setCredit, !credit.isNull());
    if (!credit.isNull())
        QCOMPARE(outcome.creditText, credit);
    QCOMPARE(outcome.versionNotice, notice);
    QCOMPARE(outcome.noticeText, notice ? AccountTexts::NewVersion : QString());
    QCOMPARE(outcome.completeSignIn, complete);
    // The temporary directory is writable, so no row may report a file error.
    QVERIFY(outcome.fileError.isEmpty());
    // Only an accepted reply is written to the account file.
    QCOMPARE(QFile::exists(inf), outcome.kind == ReplyKind::Accepted);
}

void TestAccountReply::afterTransfer_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("tookPlace");
    QTest::addColumn<bool>("signInDone");
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("arm");
    const QString conn = AccountTexts::ConnectionProblem;
    // Only a transfer that succeeded copies the body into the reply buffer. The reply timer is
    // armed whenever the transfer took place, even with an error status.
    QTest::newRow("reply") << true << true << false << "body" << QString() << true;
    QTest::newRow("server down") << false << false << false << "" << conn << false;
    QTest::newRow("error status: message now and after the timer")
        << false << true << false << "" << conn << true;
    // After sign-in, a failing transfer gives no error text but still arms the timer.
    QTest::newRow("credit refresh fails silently")
        << false << true << true << "" << QString() << true;
}

void TestAccountReply::afterTransfer() {
    QFETCH(bool, ok);
    QFETCH(bool, tookPlace);
    QFETCH(bool, signInDone);
    QFETCH(QString, buffer);
    QFETCH(QString, error);
    QFETCH(bool, arm);
    const TransferOutcome outcome =
        AccountReply::AfterTransfer(ok, tookPlace, QStringLiteral("body"), signInDone);
    QCOMPARE(outcome.replyBuffer, buffer);
    QCOMPARE(outcome.signInError, error);
    QCOMPARE(outcome.armReplyTimer, arm);
}

void TestAccountReply::rewriteMatchesTheAccountFile() {
    QTemporaryDir dir;
    const QString inf = dir.filePath(QStringLiteral("inf.ini"));
    // No translator and no typed name are given, since only the written file is checked.
    AccountReply::Process(Reply("Ana", "Lima", "12.3456"), {false, {}, ClientId, inf, {}});
    QFile file(inf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file starts with "[user]", the indentation is dropped, " => " becomes "=", and the
    // credit keeps all four decimals as received.
    QCOMPARE(file.readAll(), QByteArray("[user]Array\n(\nusername=1001\nfirstname=Ana\n"
                                        "lastname=Lima\ncredit=12.3456\ncurrency=EUR\n"
                                        "version=Vexim-1.0.4\n)\n"));
}

void TestAccountReply::failedWriteStillRunsTheLaterSteps() {
    QTemporaryDir dir;
    // A directory where the file should be: it cannot be replaced, and reads as empty.
    const QString inf = dir.filePath(QStringLiteral("inf.ini"));
    // mkpath creates a directory at the file's own path, so the write must fail.
    QVERIFY(QDir().mkpath(inf));
    const ReplyOutcome outcome = AccountReply::Process(
        Reply("Ana", "Lima", "1"), {false, QStringLiteral("typed"), ClientId, inf, {}});
    QVERIFY(!outcome.fileError.isEmpty());
    QVERIFY(outcome.signInError.isEmpty());
    // The result is not "Ana Lima" and "EUR 1": with nothing read back, the name falls to the
    // typed one and the credit to a single blank.
    QCOMPARE(outcome.nameText, QStringLiteral("typed"));
    QCOMPARE(outcome.creditText, QStringLiteral(" "));
    QVERIFY(outcome.completeSignIn);
}

void TestAccountReply::digestAndQuery_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("query");
    // The expected query is the escaped user name, a bar, then 32 uppercase hexadecimal digits
    // taken from the password.
    const QByteArray base = "quandra/index.php/quandraSoftphone/read?l=";
    QTest::newRow("empty") << ""
                           << "" << base + "|D495655882F9D46F63A4F23FEACB0C09";
    // The blank becomes %20 and the ampersand %26, so neither can split the query.
    QTest::newRow("blank and ampersand")
        << "a b&c"
        << "1234" << base + "a%20b%26c|81DC9BDB52D04DC20036DBD8313ED055";
    // Unreserved characters pass unchanged, while the bar itself is escaped as %7C so it cannot be
    // mistaken for the separator.
    QTest::newRow("unreserved kept, others encoded")
        << "Az09-._~|%+/"
        << "" << base + "Az09-._~%7C%25%2B%2F|D495655882F9D46F63A4F23FEACB0C09";
    // One byte per character: "é" is the single byte E9, not its two UTF-8 bytes.
    QTest::newRow("8-bit password") << QStringLiteral("\u00fc") << QStringLiteral("caf\u00e9")
                                    << base + "%C3%BC|961F50F6282239D09E48F812C1CA7276";
}

void TestAccountReply::digestAndQuery() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, query);
    // The user name is escaped as UTF-8, so "ü" gives %C3%BC, unlike the password's one byte per
    // character.
    QCOMPARE(AccountQuery::Build(user, password), query);
}

void TestAccountReply::addresses() {
    const QString base = QStringLiteral("http://127.0.0.1:8070/");
    // An empty password still yields a digest, and the user name is escaped the same way as in the
    // account query.
    QCOMPARE(AccountQuery::WebPanelAddress(base, QStringLiteral("a b"), QString()).toEncoded(),
             QByteArray("http://127.0.0.1:8070/quandra/index.php/authentication/"
                        "login?remote=1&user=a%20b&password=D495655882F9D46F63A4F23FEACB0C09"));
    QCOMPARE(AccountQuery::SignUpAddress(base).toEncoded(),
             QByteArray("http://127.0.0.1:8070/quandra/index.php/signup/add"));
    QCOMPARE(AccountQuery::NewVersionAddress(base).toEncoded(),
             QByteArray("http://127.0.0.1:8070/quandra/softphone.exe"));
    // The URL class percent-encodes the bar (RFC 3986 has no place for it unencoded); the
    // user name's own escapes stay as built.
    QCOMPARE(AccountQuery::AccountAddress(base, AccountQuery::Build("a&b|", "x")).toEncoded(),
             QByteArray("http://127.0.0.1:8070/quandra/index.php/quandraSoftphone/"
                        "read?l=a%26b%7C%7C9DD4E461268C8034F5C8564E155C67A6"));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no widget may be created.
QTEST_GUILESS_MAIN(TestAccountReply)
#include "tst_accountreply.moc"
