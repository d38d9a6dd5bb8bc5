// The row pool behind the long lists: widgets for the records in a window of the content,
// re-bound as the window moves, at places the list gives (gaps and rows taking no room).
#include "ui/view/ListRows.h"

#include <QPointer>
#include <QWidget>
#include <QtTest>

using namespace telvoro;

namespace {

// Records at given tops and heights; a widget shows its record's index in its name.
class Rows : public ListRows::Client {
public:
    QVector<int> tops, heights;
    QWidget parent;
    int made = 0;

    // `groups` records of `height` each per group, every group below a header of 40.
    Rows(const QVector<int>& groups, int height) {
        int y = 0;
        for (int n : groups) {
            y += 40;
            for (int i = 0; i < n; ++i, y += height) {
                tops << y;
                heights << height;
            }
        }
    }
    virtual ~Rows() = default;

    int rowCount() const override { return static_cast<int>(tops.size()); }
    int rowTop(int index) const override { return tops[index]; }
    int rowHeight(int index) const override { return heights[index]; }
    QWidget* makeRow() override {
        ++made;
        auto* w = new QWidget(&parent);
        new QWidget(w); // a part of the row
        return w;
    }
    void bindRow(QWidget* row, int index) override {
        row->setObjectName(QString::number(index));
        row->setGeometry(0, tops[index], 10, heights[index]);
        row->show();
    }

    // The records shown, in order.
    QList<int> shown(const ListRows& pool) const {
        QList<int> out;
        pool.forEachBound([&](QWidget* w, int index) {
            if (w->objectName() == QString::number(index) && !w->isHidden())
                out << index;
        });
        std::sort(out.begin(), out.end());
        return out;
    }
};

QList<int> range(int first, int last) {
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out << i;
    return out;
}

} // namespace

class TestListRows : public QObject {
    Q_OBJECT
private slots:
    // Rows of 10 under group headers of 40: two groups of 5, then one of 100.
    void windowsMeetThePlacesOfTheRows_data() {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("first header alone") << 0 << 40 << QList<int>{};
        QTest::newRow("first group") << 0 << 90 << range(0, 4);
        QTest::newRow("a part of a row counts") << 45 << 51 << range(0, 1);
        QTest::newRow("across the second header") << 85 << 135 << QList<int>{4, 5};
        QTest::newRow("third group, deep") << 1000 << 1030 << range(88, 90);
        QTest::newRow("past the end") << 1200 << 1300 << range(108, 109);
        QTest::newRow("nothing") << 5000 << 6000 << QList<int>{};
    }
    void windowsMeetThePlacesOfTheRows() {
        QFETCH(int, top);
        QFETCH(int, bottom);
        QFETCH(QList<int>, shown);
        Rows rows({5, 5, 100}, 10);
        ListRows pool(rows, ListRows::Spares::Keep);
        pool.layOut(top, bottom);
        QCOMPARE(rows.shown(pool), shown);
        QCOMPARE(pool.widgetCount(), shown.size());
    }

    void rowsTakingNoRoomGetNoWidget() {
        Rows rows({10}, 10);
        for (int i : {2, 3, 4}) {
            rows.heights[i] = 0;
            for (int j = i + 1; j < 10; ++j)
                rows.tops[j] -= 10;
        }
        ListRows pool(rows, ListRows::Spares::Keep);
        pool.layOut(0, 100);
        QCOMPARE(rows.shown(pool), (QList<int>{0, 1, 5, 6, 7, 8}));
        QVERIFY(!pool.bind(3));
    }

    // Scrolling keeps the widgets of the records still in the window and re-binds the
    // others; the pool follows the window's size, keeping its spares or giving them back.
    void scrollingReBindsThePool_data() {
        QTest::addColumn<bool>("giveBack");
        QTest::newRow("keep") << false;
        QTest::newRow("give back") << true;
    }
    void scrollingReBindsThePool() {
        QFETCH(bool, giveBack);
        Rows rows({1000}, 10);
        ListRows pool(rows, giveBack ? ListRows::Spares::GiveBack : ListRows::Spares::Keep);
        pool.layOut(40, 140);
        QCOMPARE(rows.shown(pool), range(0, 9));
        QPointer<QWidget> stays = pool.rowAt(7);
        QPointer<QWidget> leaves = pool.rowAt(2);

        pool.layOut(90, 190);
        QCOMPARE(rows.shown(pool), range(5, 14));
        QCOMPARE(pool.rowAt(7), stays.data());
        QVERIFY(leaves && pool.indexOf(leaves) >= 10); // re-bound, not made anew
        QCOMPARE(rows.made, 10);

        pool.layOut(5000, 5050);
        QCOMPARE(rows.shown(pool), range(496, 500));
        QCOMPARE(pool.widgetCount(), giveBack ? 5 : 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rows.parent.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
                 pool.widgetCount());
        QCOMPARE(rows.made, 10);
    }

    // A widget bound outside the window lasts until the next pass; records inserted above
    // take the bound widgets along; a part of a row answers for its row.
    void bindInsertAndFind() {
        Rows rows({100}, 10);
        ListRows pool(rows, ListRows::Spares::Keep);
        pool.layOut(40, 90);
        QWidget* far = pool.bind(80);
        QCOMPARE(far->objectName(), QString("80"));
        QCOMPARE(pool.indexOf(far->findChild<QWidget*>()), 80);
        QCOMPARE(pool.bind(80), far);
        QCOMPARE(pool.widgetCount(), 6);
        QWidget* second = pool.rowAt(1);

        rows.tops.prepend(40);
        rows.heights.prepend(10);
        for (int i = 1; i < rows.tops.size(); ++i)
            rows.tops[i] += 10;
        pool.inserted(0, 1);
        QCOMPARE(pool.rowAt(2), second);
        pool.layOut(40, 90);
        QCOMPARE(rows.shown(pool), range(0, 4));
        QCOMPARE(pool.rowAt(2), second);
        QCOMPARE(pool.indexOf(far), -1);
        QVERIFY(far->isHidden());
        QCOMPARE(pool.indexOf(&rows.parent), -1);

        pool.reset();
        QVERIFY(!pool.rowAt(0));
        pool.clear();
        QCOMPARE(pool.widgetCount(), 0);
        QVERIFY(rows.parent.findChildren<QWidget*>().isEmpty());
    }
};

QTEST_MAIN(TestListRows)
#include "tst_listrows.moc"
