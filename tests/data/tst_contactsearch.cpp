// The search and suggestion walks over a real phone-book table.
#include "data/ContactSearch.h"
#include "data/LocalData.h"
#include "support/PhoneBookRows.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace telvoro;

// initTestCase builds one table, shared by every slot, and the slots only read it.
class TestContactSearch : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<LocalData> data_;

    // Moves the set's cursor to each row in turn. It is used only after the search, whose cursor
    // check has already run.
    QStringList namesOf(const QVector<int>& rows) {
        QStringList names;
        for (int row : rows) {
            data_->PBK.MoveTo(row);
            names << data_->PBK.Text("CName");
        }
        return names;
    }

private slots:
    void initTestCase() {
        data_ = std::make_unique<LocalData>();
        data_->Open(dir_.filePath("apn.mdb"));
        // The numbers fill Home, Mobile, Office and Other in that order, as the expected
        // suggestion texts show: Jan's third number is his Office 777, and Zoe's fourth is her
        // Other.
        test::AddContact(data_->PBK, "Anna Berg", {"0301234", "0160555"});
        test::AddContact(data_->PBK, "Jan Novak", {"123450", "991234", "777"});
        test::AddContact(data_->PBK, "Zoe", {"", "", "", "0800-plan"});
        test::AddContact(data_->PBK, "ÁNGEL", {"", "5550000"});
        test::AddContact(data_->PBK, "Piet", {"4499", "+4420123"});
    }

    void asciiLowerChangesOnlyAToZ() {
        QCOMPARE(ContactSearch::AsciiLower("AbZ ÁÉ 09-"), QString("abz ÁÉ 09-"));
    }

    void matchingRows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("letters in names and a number, any case")
            << "an" << QStringList{"Anna Berg", "Jan Novak", "Zoe"};
        QTest::newRow("upper-case text") << "AN" << QStringList{"Anna Berg", "Jan Novak", "Zoe"};
        // Each matching number yields its own row entry. Jan's Home 123450 and Mobile 991234 both
        // hold 1234, so his name appears twice.
        QTest::newRow("digits in Home and Mobile list a contact twice")
            << "1234" << QStringList{"Anna Berg", "Jan Novak", "Jan Novak"};
        QTest::newRow("digits in many numbers")
            << "0" << QStringList{"Anna Berg", "Anna Berg", "Jan Novak", "Zoe", "ÁNGEL", "Piet"};
        // "án" folds to itself, and no stored name holds lower-case "án", because "ÁNGEL" is not
        // folded.
        QTest::newRow("only A to Z fold") << "án" << QStringList{};
        QTest::newRow("other letters match as typed") << "ÁN" << QStringList{"ÁNGEL"};
        QTest::newRow("nothing matches") << "zzz" << QStringList{};
        QTest::newRow("empty text finds nothing") << "" << QStringList{};
    }
    void matchingRows() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        // The cursor is set to row 2 before the search, so the next check can prove MatchingRows
        // puts it back.
        data_->PBK.MoveTo(2);
        const QVector<int> rows = ContactSearch::MatchingRows(data_->PBK, text);
        QCOMPARE(data_->PBK.RecNo(), 2);
        QCOMPARE(namesOf(rows), names);
    }

    void suggestions_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("part of a name offers every number")
            << "NNA" << QStringList{"Anna Berg (Home: 0301234)", "Anna Berg (Mobile: 0160555)"};
        QTest::newRow("three digits inside an Office number")
            << "777" << QStringList{"Jan Novak (Office: 777)"};
        // With "+44" the plus is dropped and "44" is searched, so Piet's Home 4499 matches as well
        // as his Mobile.
        QTest::newRow("plus and two digits: matched without the plus")
            << "+44" << QStringList{"Piet (Home: 4499)", "Piet (Mobile: +4420123)"};
        // With "+4" the plus is kept, so only the number holding "+4" matches.
        QTest::newRow("plus and one digit: matched as typed")
            << "+4" << QStringList{"Piet (Mobile: +4420123)"};
        // The leading 00 is dropped, so "0044" is searched as "44".
        QTest::newRow("leading 00 dropped")
            << "0044" << QStringList{"Piet (Home: 4499)", "Piet (Mobile: +4420123)"};
        QTest::newRow("Other number") << "-pl" << QStringList{"Zoe (Other: 0800-plan)"};
        QTest::newRow("digits in several numbers")
            << "12"
            << QStringList{"Anna Berg (Home: 0301234)", "Jan Novak (Home: 123450)",
                           "Jan Novak (Mobile: 991234)", "Piet (Mobile: +4420123)"};
        QTest::newRow("empty field offers nothing") << "" << QStringList{};
    }
    void suggestions() {
        QFETCH(QString, typed);
        QFETCH(QStringList, texts);
        QStringList got;
        for (const ContactSearch::Suggestion& s : ContactSearch::Suggestions(data_->PBK, typed)) {
            got << s.text;
            // Each suggestion's text must end with its own number in brackets after a colon.
            QVERIFY2(s.text.contains(": " + s.number + ")"), qPrintable(s.text));
        }
        QCOMPARE(got, texts);
    }

    void closedBookFindsNothing() {
        // A LocalData that was never opened gives closed sets. Both searches must return empty on
        // them.
        LocalData closed;
        QVERIFY(ContactSearch::MatchingRows(closed.PBK, "a").isEmpty());
        QVERIFY(ContactSearch::Suggestions(closed.PBK, "a").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestContactSearch)
#include "tst_contactsearch.moc"
