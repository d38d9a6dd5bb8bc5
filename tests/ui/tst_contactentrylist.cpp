// The lazily laid-out entry list: records in, widgets only for the rows in view.
#include "ui/contacts/ContactEntryList.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace telvoro;

// ContactEntryList on its own in a frameless 315x316 scroll area whose content starts with a
// 33-pixel header; init builds a fresh area and list for every slot.
class TestContactEntryList : public QObject {
    Q_OBJECT
    std::unique_ptr<QScrollArea> area_;
    QWidget* header_ = nullptr;
    std::unique_ptr<ContactEntryList> list_;

    // A record whose default is its Home number: number "1234" gives the line "Home (1234)" and
    // the number list "1=1234;".
    static ContactEntryData contact(const QString& name, const QString& number = "123") {
        ContactEntryData d;
        d.name = name;
        d.defaultNumber = number;
        d.defaultLine = "Home (" + number + ")";
        d.numberList = "1=" + number + ";";
        return d;
    }

    // Contact i gets the number 1000 + i, so Contact 1234 has 2234.
    static QVector<ContactEntryData> contacts(int n) {
        QVector<ContactEntryData> list;
        for (int i = 0; i < n; ++i)
            list.append(contact(QString("Contact %1").arg(i), QString::number(1000 + i)));
        return list;
    }

    // Shown entry widgets, top to bottom, as (name, top in the content).
    QList<QPair<QString, int>> shownWidgets() const {
        QList<QPair<QString, int>> out;
        // Only entry widgets that are not hidden count, sorted by their y in the content, because
        // the order of children says nothing about where they sit.
        for (QWidget* w : area_->widget()->findChildren<QWidget*>("contactEntry"))
            if (!w->isHidden())
                out.append({w->findChild<QLabel*>("lblCName")->text(), w->y()});
        std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.second < b.second; });
        return out;
    }

    QScrollBar* bar() const { return area_->verticalScrollBar(); }

private slots:
    void init() {
        area_ = std::make_unique<QScrollArea>();
        area_->setFrameShape(QFrame::NoFrame);
        area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area_->resize(315, 316);
        auto* content = new QWidget;
        content->resize(315, 316);
        area_->setWidget(content);
        header_ = new QWidget(content);
        header_->setGeometry(0, 0, 315, 33);
        auto* label = new QLabel("All Contacts", header_);
        label->setGeometry(0, 0, 315, 33);
        // The list is built over the area and its existing header, so entries must start below the
        // header's 33 pixels.
        list_ = std::make_unique<ContactEntryList>(area_.get(), header_);
        area_->show();
        QVERIFY(QTest::qWaitForWindowExposed(area_.get()));
    }

    // The list goes first, so it never outlives the area it was built over.
    void cleanup() {
        list_.reset();
        area_.reset();
    }

    void addedEntriesGoBelowTheHeader() {
        // AddEntry puts each record at index 0: Bob, added last, is first at top 33, and Anna
        // moves to 33 + 73 = 106.
        list_->AddEntry(contact("Anna"));
        list_->AddEntry(contact("Bob"));
        QCOMPARE(list_->count(), 2);
        QCOMPARE(list_->entry(0).name, QString("Bob"));
        QCOMPARE(list_->entry(1).name, QString("Anna"));
        const auto shown = shownWidgets();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0], qMakePair(QString("Bob"), 33));
        QCOMPARE(shown[1], qMakePair(QString("Anna"), 33 + 73));
        QCOMPARE(header_->pos(), QPoint(0, 0));
        // The header's label keeps spanning it at the visible width.
        QCOMPARE(header_->findChild<QLabel*>()->width(), area_->viewport()->width());

        // Clear takes the entries away but must leave the header visible and at the top.
        list_->Clear();
        QCOMPARE(list_->count(), 0);
        QVERIFY(shownWidgets().isEmpty());
        QVERIFY(header_->isVisible());
        QCOMPARE(header_->pos(), QPoint(0, 0));
    }

    // Ten thousand records hold only a viewport's worth of widgets, and scrolling re-binds
    // them to the records now in view.
    void largeListBindsOnlyTheRowsInView() {
        list_->SetEntries(contacts(10000));
        // The content is as tall as the header plus 73 pixels per record: 33 + 10000 * 73 =
        // 730033.
        QCOMPARE(area_->widget()->height(), 33 + 10000 * 73);
        // The rows that fit the viewport plus two for rows cut at either edge; a viewport 316
        // pixels high gives 316 / 73 + 2 = 6.
        const int perViewport = area_->viewport()->height() / 73 + 2;
        QVERIFY2(list_->widgetCount() <= perViewport,
                 qPrintable(QString::number(list_->widgetCount())));
        QCOMPARE(shownWidgets().first(), qMakePair(QString("Contact 0"), 33));

        // Ten pixels into row 5000, so that record is the first shown, partly, and every following
        // widget must carry the next record at its own offset.
        bar()->setValue(33 + 5000 * 73 + 10);
        auto shown = shownWidgets();
        QCOMPARE(shown.first(), qMakePair(QString("Contact 5000"), 33 + 5000 * 73));
        for (int i = 1; i < shown.size(); ++i)
            QCOMPARE(shown[i],
                     qMakePair(QString("Contact %1").arg(5000 + i), 33 + (5000 + i) * 73));
        QVERIFY(list_->widgetCount() <= perViewport);

        // At the bottom the last widget must carry record 9999.
        bar()->setValue(bar()->maximum());
        QCOMPARE(shownWidgets().last().first, QString("Contact 9999"));

        // Asked for a record far from the current view, widgetFor must bind it to a widget that is
        // visible and lies wholly inside the viewport, still without growing the pool.
        QWidget* w = list_->widgetFor(1234);
        QVERIFY(w);
        QCOMPARE(w->findChild<QLabel*>("lblCName")->text(), QString("Contact 1234"));
        QCOMPARE(w->findChild<QLabel*>("lblDefault")->text(), QString("Home (2234)"));
        QVERIFY(w->isVisible());
        QVERIFY(area_->viewport()->rect().contains(
            QRect(w->mapTo(area_->viewport(), QPoint(0, 0)), w->size())));
        // indexOf maps a part of a bound widget back to its record, here 1234.
        QCOMPARE(list_->indexOf(w->findChild<QWidget*>("imgCover")), 1234);
        QVERIFY(list_->widgetCount() <= perViewport);
    }

    void hiddenEntriesTakeNoRoom() {
        list_->SetEntries(contacts(5));
        // A hidden record has top -1 and no widget, and the rows after it close up, so Contact 2
        // sits at 33 + 73.
        list_->HideEntry(1);
        QCOMPARE(list_->shownCount(), 4);
        QCOMPARE(list_->entryTop(1), -1);
        QVERIFY(!list_->widgetFor(1));
        const auto shown = shownWidgets();
        QCOMPARE(shown.size(), 4);
        const QStringList order = {"Contact 0", "Contact 2", "Contact 3", "Contact 4"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(shown[i], qMakePair(order[i], 33 + i * 73));
        // A new entry at the top moves the others down, the hidden one still out of the way.
        list_->AddEntry(contact("New"));
        // The new record takes top 33 and Contact 0 moves to 106; the hidden record is now index
        // 2, so index 3 (Contact 2) is at 33 + 2 * 73 = 179.
        QCOMPARE(shownWidgets()[1], qMakePair(QString("Contact 0"), 33 + 73));
        QCOMPARE(list_->entryTop(3), 33 + 2 * 73);
        // Five rows shown give 33 + 5 * 73 = 398, more than the viewport, so the content takes
        // that height; with fewer rows it would keep the viewport's.
        QCOMPARE(area_->widget()->height(), std::max(33 + 5 * 73, area_->viewport()->height()));
    }

    // The selection colour and the remove button follow the record, not the widget.
    void selectionFollowsTheRecord() {
        list_->SetEntries(contacts(100));
        list_->Select(2);
        QWidget* w = list_->widgetFor(2);
        // A selected entry gets this background and shows its remove button.
        QCOMPARE(w->palette().color(QPalette::Window), QColor(0xD2, 0xF0, 0xFF));
        QVERIFY(w->findChild<QWidget*>("btnRemoveContact")->isVisible());
        list_->AddEntry(contact("Top"));
        // Adding on top shifts the selection with its record, from 2 to 3.
        QCOMPARE(list_->selectedIndex(), 3);

        bar()->setValue(bar()->maximum());
        // Scrolled to the end, no bound widget carries record 3, so none may keep the selected
        // look.
        for (QWidget* e : area_->widget()->findChildren<QWidget*>("contactEntry")) {
            QCOMPARE(e->palette().color(QPalette::Window), QColor(Qt::white));
            QVERIFY(e->findChild<QWidget*>("btnRemoveContact")->isHidden());
        }
        // Binding record 3 again, in whatever widget it lands, brings the selected look back with
        // it.
        w = list_->widgetFor(3);
        QCOMPARE(w->findChild<QLabel*>("lblCName")->text(), QString("Contact 2"));
        QCOMPARE(w->palette().color(QPalette::Window), QColor(0xD2, 0xF0, 0xFF));

        // A new set of records drops the selection.
        list_->SetEntries(contacts(3));
        QCOMPARE(list_->selectedIndex(), -1);
    }

    void partsReportTheirEntry() {
        list_->SetEntries(contacts(3));
        list_->Select(1);
        QSignalSpy pressed(list_.get(), &ContactEntryList::pressed);
        QSignalSpy zone(list_.get(), &ContactEntryList::defaultZonePressed);
        QSignalSpy doubled(list_.get(), &ContactEntryList::doubleClicked);
        QSignalSpy removed(list_.get(), &ContactEntryList::removeClicked);
        QWidget* w = list_->widgetFor(1);
        // Each part reports through its own signal with its record's index, here 1: a press on the
        // cover, a press on the default zone, a double-click on the cover and a click on the
        // remove button.
        QTest::mousePress(w->findChild<QWidget*>("imgCover"), Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(pressed.size(), 1);
        QCOMPARE(pressed.first().first().toInt(), 1);
        QTest::mousePress(w->findChild<QWidget*>("imgCover_B"), Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseDClick(w->findChild<QWidget*>("imgCover"), Qt::LeftButton, {}, QPoint(30, 30));
        QTest::mouseClick(w->findChild<QWidget*>("btnRemoveContact"), Qt::LeftButton);
        QCOMPARE(zone.size(), 1);
        QCOMPARE(zone.first().first().toInt(), 1);
        QCOMPARE(doubled.size(), 1);
        QCOMPARE(doubled.first().first().toInt(), 1);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().first().toInt(), 1);
    }
};

QTEST_MAIN(TestContactEntryList)
#include "tst_contactentrylist.moc"
