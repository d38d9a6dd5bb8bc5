// The web panel's address carries the password digest: the browser gets a private page that
// forwards to it, never the address itself on its command line.
#include "shell/PrivateLink.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <sys/stat.h>

using namespace telvoro;

namespace {

// The query joins several parameters with '&', so HTML escaping visibly changes the address and
// the checks below can tell the escaped form from the raw one.
const QUrl Secret(
    "http://127.0.0.1:8070/quandra/index.php/authentication/login?remote=1&user=1001&password="
    "0f1e2d3c4b5a69788796a5b4c3d2e1f0");

// The 07777 mask drops the file-type bits, so the result compares directly with 0600 or 0700. A
// failed stat, for example on a removed file, gives -1.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestPrivateLink : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;

private slots:
    void browserGetsAPrivatePageThatForwards() {
        QList<QUrl> opened;
        QString page;
        {
            // The opener stands in for starting a browser: the comma expression records the
            // address, then reports success. The long second argument keeps the page in place for
            // every check in this block, and the page is gone once link is destroyed at the
            // block's end.
            PrivateLink link([&opened](const QUrl& url) { return opened.append(url), true; },
                             60000);
            QVERIFY(link.Open(Secret));
            QCOMPARE(opened.size(), 1);
            QVERIFY(opened[0].isLocalFile());
            QVERIFY(!opened[0].toString().contains("password"));
            page = opened[0].toLocalFile();
            QCOMPARE(QFileInfo(page).absolutePath(), PrivateLink::Folder());
            QVERIFY(page.startsWith(dirs_.runtimeDir()));
            QCOMPARE(modeOf(page), 0600);
            QCOMPARE(modeOf(PrivateLink::Folder()), 0700);
            QFile f(page);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(f.readAll());
            // The address whole, as HTML wants it, in the forward and the link.
            const QString escaped = QString::fromUtf8(Secret.toEncoded()).toHtmlEscaped();
            // Raw '&' from toEncoded becomes "&amp;" here, so the count in the next line fails if
            // the page holds the unescaped address.
            QVERIFY(escaped.contains("&amp;user=1001&amp;password="));
            QCOMPARE(html.count(escaped), 2);
            QVERIFY(html.contains("http-equiv=\"refresh\" content=\"0;url=" + escaped + "\""));
            // The no-referrer meta tag tells the browser not to send a Referer header when it
            // follows the forward.
            QVERIFY(html.contains("name=\"referrer\" content=\"no-referrer\""));
        }
        // Gone with the program at the latest.
        QVERIFY(!QFile::exists(page));
    }

    void pageIsShortLived() {
        QList<QUrl> opened;
        // With a 200 ms lifetime, both pages must vanish within QTRY_VERIFY's default wait. The
        // second page must still exist right after its Open.
        PrivateLink link([&opened](const QUrl& url) { return opened.append(url), true; }, 200);
        QVERIFY(link.Open(Secret));
        QVERIFY(link.Open(Secret));
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened[0] != opened[1]);
        QVERIFY(QFile::exists(opened[1].toLocalFile()));
        QTRY_VERIFY(!QFile::exists(opened[0].toLocalFile()) &&
                    !QFile::exists(opened[1].toLocalFile()));
    }

    void pageGoesAtOnceWhenNoBrowserStarts() {
        QList<QUrl> opened;
        // The opener records the address but reports failure. The page must be gone as soon as
        // Open returns, because the check follows without waiting.
        PrivateLink link([&opened](const QUrl& url) { return opened.append(url), false; });
        QVERIFY(!link.Open(Secret));
        QCOMPARE(opened.size(), 1);
        QVERIFY(!QFile::exists(opened[0].toLocalFile()));
    }
};

QTEST_GUILESS_MAIN(TestPrivateLink)
#include "tst_privatelink.moc"
