// The call history's rules over a real SQLite file: the row of a finished call, the seven-day
// load and clearing.
#include "data/LocalData.h"
#include "shell/Failure.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace telvoro;

// Each test works on its own database file in one temporary directory that lives as long as the
// test object, with a fixed clock, so the seven-day window never depends on the real date.
class TestCallHistory : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // This is rebuilt by init for every test. Resetting it closes the database, which later tests
    // rely on before they reopen or delete the file.
    std::unique_ptr<LocalData> data_;
    const QLocale locale_{QLocale::English, QLocale::UnitedStates}; // short date M/d/yy
    // The fixed "today" passed to every load. Row dates are set relative to it, so a row at
    // addDays(-7) is always exactly seven days old.
    const QDate today_{2026, 12, 15};

    // Formats the date as locale_'s short text (15 December 2026 becomes "12/15/26"), the same
    // text the loader parses back with locale_.
    void addRow(const QString& number, const QString& time, const QDate& date) {
        addRow(number, time, locale_.toString(date, QLocale::ShortFormat));
    }
    // Writes a row straight through the CaHist row set. It sets no CallDateIso, so the loader has
    // only the CallDate text to go on, unlike a row from RecordFinishedCall.
    void addRow(const QString& number, const QString& time, const QString& dateText) {
        RowSet& h = data_->CaHist;
        h.Insert();
        h.SetField("RemoteNumber", number);
        h.SetField("CallTime", time);
        h.SetField("CallDate", dateText);
        h.SetField("CallDuration", "0 minutes long");
        h.SetField("CallType", "Outgoing");
        h.Post();
    }
    // Requery first, so the list shows what is on disk after a load's deletions, not the rows the
    // row set read earlier.
    QStringList tableNumbers() {
        data_->CaHist.Requery();
        QStringList numbers;
        for (int i = 0; i < data_->CaHist.RecordCount(); ++i) {
            data_->CaHist.MoveTo(i);
            numbers << data_->CaHist.Text("RemoteNumber");
        }
        return numbers;
    }

private slots:
    // Removing the WAL and SHM side files as well keeps the last test's journal from being
    // replayed into the fresh file.
    void init() {
        for (const char* f : {"apn.mdb", "apn.mdb-wal", "apn.mdb-shm"})
            QFile::remove(dir_.filePath(f));
        data_ = std::make_unique<LocalData>();
        data_->Open(dir_.filePath("apn.mdb"));
    }
    void cleanup() { data_.reset(); }

    // Rule the cases pin down: whole minutes plus one more when the leftover seconds are two or
    // more. 1:05:30 is 65 minutes, and 30 seconds gives 66; 0:00:01 gives 0, but 0:00:02 gives 1.
    void durationRule_data() {
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("65:30") << 1 << 5 << 30 << "66 minutes long";
        QTest::newRow("0:01 dropped") << 0 << 0 << 1 << "0 minutes long";
        QTest::newRow("0:02 counts") << 0 << 0 << 2 << "1 minutes long";
        QTest::newRow("0:00") << 0 << 0 << 0 << "0 minutes long";
        QTest::newRow("2:00:59") << 2 << 0 << 59 << "121 minutes long";
    }
    void durationRule() {
        QFETCH(int, hours);
        QFETCH(int, minutes);
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(HistoryText::Duration(hours, minutes, seconds), text);
    }

    // Only the seconds group after the minutes is cut. A day-period or zone suffix stays, even one
    // with its own colon, and so do words between hours and minutes.
    void timeWithoutSeconds_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("stored");
        QTest::newRow("AM/PM kept") << "12:00:00 PM"
                                    << "12:00 PM";
        QTest::newRow("24-hour") << "10:10:05"
                                 << "10:10";
        QTest::newRow("one-digit hour") << "9:40:59 AM"
                                        << "9:40 AM";
        QTest::newRow("zone with a colon") << "14:05:33 GMT+01:00"
                                           << "14:05 GMT+01:00";
        QTest::newRow("dots") << "14.05.33"
                              << "14.05";
        QTest::newRow("words between hours and minutes") << "14 h 05:33"
                                                         << "14 h 05";
        QTest::newRow("no seconds stays") << "14:05"
                                          << "14:05";
    }
    void timeWithoutSeconds() {
        QFETCH(QString, time);
        QFETCH(QString, stored);
        QCOMPARE(HistoryText::WithoutSeconds(time), stored);
    }

    // The time a line notes carries seconds in every locale, and the stored time is the
    // locale's own hours and minutes.
    void timeFormatCarriesSeconds_data() {
        QTest::addColumn<QString>("locale");
        for (const char* name : {"en_US", "fi_FI", "ko_KR", "fr_CA", "de_DE", "ja_JP", "zh_CN",
                                 "ar_EG", "fa_IR", "es_ES", "da_DK", "bg_BG"})
            QTest::newRow(name) << QString(name);
    }
    // Runs once per locale row, including locales with non-Latin digits.
    void timeFormatCarriesSeconds() {
        QFETCH(QString, locale);
        const QLocale l(locale);
        const QTime at(14, 5, 37);
        const QString noted = l.toString(at, HistoryText::TimeFormatWithSeconds(l));
        // The seconds are looked for as the locale's own text for 37, so locales that write other
        // digits are checked in those digits.
        QVERIFY2(noted.contains(l.toString(37)), qPrintable(noted));
        // Cutting the seconds must give exactly the locale's short time, so a stored time matches
        // how the locale shows one.
        QCOMPARE(HistoryText::WithoutSeconds(noted), l.toString(at, QLocale::ShortFormat));
    }

    // Kind numbers to type text; a kind of 0 is stored as Outgoing.
    void recordFinishedCallWritesOneRow_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("type");
        QTest::newRow("missed") << 1 << "Missed";
        QTest::newRow("incoming") << 2 << "Incoming";
        QTest::newRow("outgoing") << 3 << "Outgoing";
        QTest::newRow("none counts as outgoing") << 0 << "Outgoing";
    }
    void recordFinishedCallWritesOneRow() {
        QFETCH(int, kind);
        QFETCH(QString, type);
        // A call of 0 h 0 min 2 s, which the duration rule turns into "1 minutes long".
        FinishedCall call{"1002", "12:00:00 PM", "12/15/26", kind, 0, 0, 2, today_};
        const HistoryRow row = data_->history.RecordFinishedCall(call);
        QCOMPARE(row.CallType, type);
        QCOMPARE(row.CallTime, QString("12:00 PM"));
        QCOMPARE(row.CallDuration, QString("1 minutes long"));
        RowSet& h = data_->CaHist;
        h.Requery();
        QCOMPARE(h.RecordCount(), 1);
        QCOMPARE(h.Text("RemoteNumber"), QString("1002"));
        QCOMPARE(h.Text("CallDate"), QString("12/15/26"));
        QCOMPARE(h.Text("CallType"), type);
        // The ISO day comes from the QDate in the call, not from parsing the "12/15/26" text.
        QCOMPARE(h.Text("CallDateIso"), QString("2026-12-15"));
        const qlonglong ran = h.Value("Ran").toLongLong();
        QVERIFY(ran >= 0 && ran < 9487224);
    }

    // The group of each shown row is its distance in days from today, with the future row at 3.
    // Rows seven or more days old are deleted from the table, and an unparsable date is hidden but
    // kept.
    void sevenDayLoad() {
        addRow("today", "10:00", today_);
        addRow("old1", "10:01", today_.addDays(-8));
        addRow("old2", "10:02", today_.addDays(-30));
        addRow("yesterday", "10:03", today_.addDays(-1));
        addRow("future", "10:04", today_.addDays(3));
        addRow("unreadable", "10:05", QString("31.13.2026"));
        addRow("six", "10:06", today_.addDays(-6));
        addRow("seven", "10:07", today_.addDays(-7));
        addRow("last old", "10:08", today_.addDays(-9));

        const LoadedHistory rows = data_->history.LoadHistory(today_, locale_);
        QStringList shown;
        for (qsizetype i = 0; i < rows.rows.size(); ++i)
            shown << QString("%1@%2").arg(rows.Texts(i).RemoteNumber).arg(rows.rows[i].group);
        // Set order (text order of CallTime); two old rows in a row both go, none twice.
        QCOMPARE(shown, (QStringList{"today@0", "yesterday@1", "future@3", "six@6"}));
        // "seven" is gone but "unreadable" stays: rows the loader cannot date are not deleted.
        QCOMPARE(tableNumbers(),
                 (QStringList{"today", "yesterday", "future", "unreadable", "six"}));
    }

    // A week's worth of old rows goes in one transaction, not one sync to disk per row.
    void staleRowsGoInOneTransaction() {
        RowSet& h = data_->CaHist;
        // Filling inside one transaction keeps the 2000 inserts from each committing alone.
        Transaction fill(data_->db);
        for (int i = 0; i < 2000; ++i)
            addRow(QString("old%1").arg(i), "10:00", today_.addDays(-8 - i % 20));
        addRow("kept", "10:00", today_.addDays(-2));
        fill.Commit();

        int commits = 0;
        // The hook counts every commit on this connection while the load runs.
        sqlite3_commit_hook(
            data_->db.handle(),
            [](void* n) {
                ++*static_cast<int*>(n);
                return 0;
            },
            &commits);
        const LoadedHistory rows = data_->history.LoadHistory(today_, locale_);
        // Removed at once, because the hook holds the address of the local commits.
        sqlite3_commit_hook(data_->db.handle(), nullptr, nullptr);
        QCOMPARE(commits, 1);
        QCOMPARE(rows.rows.size(), 1);
        QCOMPARE(rows.Texts(0).RemoteNumber, QString("kept"));
        // No Requery here: after the load, the CaHist row set already holds only the kept row.
        QCOMPARE(h.RecordCount(), 1);
        QCOMPARE(tableNumbers(), QStringList{"kept"});
    }

    // A re-query that fails keeps the rows read before, open, and the load goes on with them.
    void failingRequeryKeepsTheSnapshot() {
        addRow("a", "1:00", today_);
        addRow("b", "2:00", today_.addDays(-1));
        data_->CaHist.Requery();
        // A second connection renames the table, so this row set's next query finds no CallHistory
        // table and fails.
        sqlite3* other = nullptr;
        const QByteArray file = dir_.filePath("apn.mdb").toUtf8();
        QCOMPARE(sqlite3_open(file.constData(), &other), SQLITE_OK);
        auto run = [other](const char* sql) {
            QCOMPARE(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        };
        run("ALTER TABLE CallHistory RENAME TO Away");

        // The failed Requery throws, yet the row set stays open on the two rows read before, still
        // positioned on "a".
        QVERIFY_THROWS_EXCEPTION(Failure, data_->CaHist.Requery());
        QVERIFY(data_->CaHist.IsOpen());
        QCOMPARE(data_->CaHist.RecordCount(), 2);
        QCOMPARE(data_->CaHist.Text("RemoteNumber"), QString("a"));

        QString failure;
        // Given a string for the failure, the load fills it and goes on with the snapshot; "b", a
        // day old, gets group 1.
        const LoadedHistory rows = data_->history.LoadHistory(today_, locale_, &failure);
        QVERIFY(!failure.isEmpty());
        QCOMPARE(rows.rows.size(), 2);
        QCOMPARE(rows.rows[1].group, 1);
        // Without a place for the failure, it is thrown.
        QVERIFY_THROWS_EXCEPTION(Failure, data_->history.LoadHistory(today_, locale_));

        // The table gets its name back so the row set can query it again, and the second
        // connection is closed.
        run("ALTER TABLE Away RENAME TO CallHistory");
        sqlite3_close(other);
        addRow("c", "3:00", today_);
        // Neither failed load deleted anything, and a new row still posts.
        QCOMPARE(tableNumbers(), (QStringList{"a", "b", "c"}));
    }

    // The region format changed between two runs: a row of this program keeps its day; a row
    // without the hidden day is read in the new format (and may then be far off).
    void regionFormatChangeKeepsRecentRows() {
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QLocale spain(QLocale::Spanish, QLocale::Spain);
        const QDate day(2025, 3, 5);
        const QString usText = us.toString(day, QLocale::ShortFormat);
        QCOMPARE(usText, QString("3/5/25"));
        // A row from RecordFinishedCall carries the hidden ISO day taken from the QDate.
        data_->history.RecordFinishedCall({"new", "10:00:00 AM", usText, 3, 0, 0, 0, day});
        addRow("old", "10:01", usText);
        // Closing and reopening makes the next load start from the file alone, as a new run would.
        data_.reset();

        data_ = std::make_unique<LocalData>();
        data_->Open(dir_.filePath("apn.mdb"));
        // Loaded one day later under Spanish short dates. The "old" row has only "3/5/25" to
        // parse.
        const LoadedHistory rows = data_->history.LoadHistory(day.addDays(1), spain);
        QCOMPARE(rows.rows.size(), 1);
        QCOMPARE(rows.Texts(0).RemoteNumber, QString("new"));
        // The hidden day gives group 1, although its text is now parsed in a different order.
        QCOMPARE(rows.rows[0].group, 1);
        // The stored date text is returned as written, not reformatted for the new locale.
        QCOMPARE(rows.Texts(0).CallDate, usText);
        QCOMPARE(tableNumbers(), QStringList{"new"});
    }

    void twoDigitYearsAreRecent() {
        QCOMPARE(HistoryText::ParseCallDate("12/14/26", locale_, today_), QDate(2026, 12, 14));
        // With today in December 2026, "27" is read as 2027, the year closest to today.
        QCOMPARE(HistoryText::ParseCallDate("1/2/27", locale_, today_), QDate(2027, 1, 2));
        // Text that does not parse gives an invalid QDate rather than a guess.
        QVERIFY(!HistoryText::ParseCallDate("garbage", locale_, today_).isValid());
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(HistoryText::ParseCallDate(german.toString(today_, QLocale::ShortFormat), german,
                                            today_),
                 today_);
    }

    void clearRemovesEveryRow() {
        addRow("a", "1:00", today_);
        addRow("b", "2:00", today_);
        // Clear empties both the table and the open row set's count, without a separate Requery.
        data_->history.Clear();
        QCOMPARE(data_->CaHist.RecordCount(), 0);
        QCOMPARE(tableNumbers(), QStringList());
        // And on an empty table.
        data_->history.Clear();
        QCOMPARE(data_->CaHist.RecordCount(), 0);
    }
};

// The tests need no windowing system, only an event loop.
QTEST_GUILESS_MAIN(TestCallHistory)
#include "tst_callhistory.moc"
