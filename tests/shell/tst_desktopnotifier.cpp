// Desktop notices against a notification service on a private session bus, and without one.
#include "shell/DesktopNotifier.h"
#include "support/NotificationService.h"
#include "support/SecretServiceBus.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace telvoro;

class TestDesktopNotifier : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<test::SecretServiceBus> bus_;

private slots:
    void initTestCase() {
        bus_ = std::make_unique<test::SecretServiceBus>(dir_.path());
        QVERIFY2(bus_->start(), qPrintable(bus_->lastError()));
    }

    // No service on the bus, or no bus at all: nothing happens and nothing is said.
    void withoutAServiceNothingHappens_data() {
        QTest::addColumn<bool>("bus");
        QTest::newRow("bus without service") << true;
        QTest::newRow("no bus") << false;
    }
    void withoutAServiceNothingHappens() {
        QFETCH(bool, bus);
        QTest::failOnWarning(QRegularExpression(".*"));
        // A real bus address where nothing listens, not merely a malformed one.
        DesktopNotifier notifier(bus ? bus_->address()
                                     : "unix:path=" + dir_.path() + "/nobody-listens-here");
        notifier.Connect();
        QCOMPARE(notifier.Connected(), bus);
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);
        notifier.ShowIncomingCall(1, "Bob");
        notifier.WithdrawIncomingCall(1);
        notifier.ShowMissedCall("Bob", QDateTime::currentDateTime());
        notifier.WithdrawAll();
        QTest::qWait(200);
        QCOMPARE(activated.count(), 0);
    }

    // Nothing is sent before the bus is joined.
    void nothingBeforeConnect() {
        test::NotificationService service;
        QVERIFY(service.start(bus_->address()));
        DesktopNotifier notifier(bus_->address());
        notifier.ShowIncomingCall(1, "Bob");
        notifier.ShowMissedCall("Bob", QDateTime::currentDateTime());
        QVERIFY(!notifier.Connected());
        notifier.Connect();
        notifier.ShowIncomingCall(2, "Carol");
        QTRY_COMPARE(service.notices().size(), 1);
        QCOMPARE(service.notices().at(0).summary, QString("Incoming call: Carol"));
    }

    void noticesAndClicks() {
        test::NotificationService service;
        QVERIFY(service.start(bus_->address()));
        DesktopNotifier notifier(bus_->address());
        notifier.Connect();
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);

        // Outside text stays plain and on one line, in the summary only.
        notifier.ShowIncomingCall(2, "<b>Eve</b>\nline two");
        QTRY_COMPARE(service.notices().size(), 1);
        const auto incoming = service.notices().at(0);
        QCOMPARE(incoming.summary, QString("Incoming call: <b>Eve</b> line two"));
        QVERIFY(incoming.body.isEmpty());
        QCOMPARE(incoming.appName, QString("Telvoro"));
        QCOMPARE(incoming.hints.value("category").toString(), QString("call.incoming"));
        QVERIFY(incoming.actions.contains("default"));

        // A click on a notice of someone else's changes nothing; on ours, it asks for the
        // window.
        service.click(incoming.id + 100);
        service.click(incoming.id);
        QTRY_COMPARE(activated.count(), 1);

        notifier.WithdrawIncomingCall(2);
        QTRY_VERIFY(service.notices().at(0).closed);

        const QDateTime when(QDate(2026, 3, 4), QTime(9, 5));
        notifier.ShowMissedCall("Bob", when);
        QTRY_COMPARE(service.notices().size(), 2);
        QCOMPARE(service.notices().at(1).summary, QString("Missed call: Bob"));
        QCOMPARE(service.notices().at(1).body, DesktopNotifier::MissedBody(when));
        QVERIFY(service.notices().at(1).body.contains(
            QLocale().toString(QTime(9, 5), QLocale::ShortFormat)));
        QVERIFY(!service.notices().at(1).closed);

        // Withdrawn before the service gave it an id: it is closed as soon as it has one.
        notifier.ShowIncomingCall(3, "Carol");
        notifier.WithdrawIncomingCall(3);
        QTRY_COMPARE(service.notices().size(), 3);
        QTRY_VERIFY(service.notices().at(2).closed);
    }

    // A line that rings again before the service has numbered the first notice: the first
    // call's notice is closed, the second stays, nothing is left behind.
    void ringingAgainLeavesNoOrphan() {
        test::NotificationService service;
        QVERIFY(service.start(bus_->address()));
        DesktopNotifier notifier(bus_->address());
        notifier.Connect();
        notifier.ShowIncomingCall(7, "Bob");
        notifier.WithdrawIncomingCall(7);
        notifier.ShowIncomingCall(8, "Carol");
        QTRY_COMPARE(service.notices().size(), 2);
        QTRY_VERIFY(service.notices().at(0).closed);
        QVERIFY(!service.notices().at(1).closed);
        notifier.WithdrawIncomingCall(8);
        QTRY_VERIFY(service.notices().at(1).closed);
    }

    // Missed calls share one notice that counts them and names the last caller, also when
    // they come faster than the service answers; a click starts the count anew.
    void missedCallsShareOneNotice() {
        test::NotificationService service;
        QVERIFY(service.start(bus_->address()));
        DesktopNotifier notifier(bus_->address());
        notifier.Connect();
        const QDateTime now = QDateTime::currentDateTime();
        notifier.ShowMissedCall("Bob", now);
        notifier.ShowMissedCall("Carol", now);
        QTRY_COMPARE(service.notices().size(), 1);
        QTRY_COMPARE(service.notices().at(0).summary,
                     QString("2 missed calls, the last from Carol"));
        notifier.ShowMissedCall("Dave", now);
        QTRY_COMPARE(service.notices().at(0).summary,
                     QString("3 missed calls, the last from Dave"));
        QCOMPARE(service.notices().size(), 1);

        QSignalSpy activated(&notifier, &DesktopNotifier::activated);
        service.click(service.notices().at(0).id);
        QTRY_COMPARE(activated.count(), 1);
        notifier.ShowMissedCall("Eve", now);
        QTRY_COMPARE(service.notices().size(), 2);
        QCOMPARE(service.notices().at(1).summary, QString("Missed call: Eve"));
    }

    // The program ends: every ringing notice goes, those on their way included.
    void withdrawAllAtTheEnd() {
        test::NotificationService service;
        QVERIFY(service.start(bus_->address()));
        DesktopNotifier notifier(bus_->address());
        notifier.Connect();
        notifier.ShowIncomingCall(1, "Bob");
        QTRY_COMPARE(service.notices().size(), 1);
        notifier.ShowIncomingCall(2, "Carol");
        notifier.WithdrawAll();
        QTRY_COMPARE(service.notices().size(), 2);
        QTRY_VERIFY(service.notices().at(0).closed);
        QTRY_VERIFY(service.notices().at(1).closed);
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
