#pragma once

#include "data/ContactSearch.h"
#include "ui/view/ListRows.h"

#include <QFont>
#include <QHash>
#include <QObject>
#include <QVector>
#include <array>
#include <functional>

class QScrollArea;
class QTimer;
class QWidget;

namespace telvoro {

class RowSet;
class SecondClickGuard;

// The numbers offered under the number field (pnAutofill). The drop-down holds a record per
// suggestion and widgets only for the rows in sight, so a keystroke that matches tens of
// thousands of numbers lays out as fast as one that matches ten. It stays inside the window
// and scrolls when its rows would run past the window's bottom.
class AutofillView : public QObject, private ListRows::Client {
    Q_OBJECT
public:
    struct Hooks {
        // The number field's text, empty while the field is empty or shows its placeholder.
        std::function<QString()> typedText;
        // A click on a row: the number into the field, ready to call.
        std::function<void(const QString&)> fillNumber;
    };

    static constexpr int RowHeight = 25;

    AutofillView(QWidget* pnAutofill, QTimer* timerAutofill, const RowSet& PBK, Hooks hooks,
                 QObject* parent = nullptr);

    void timerAutofillTimer();
    // Rebuilds the drop-down from the phone book for the present text.
    void BuildAutofill();
    // Adds one row above the others.
    void AddAutofillRow(const QString& text, const QString& number);

    int rowCount() const override { return static_cast<int>(rows_.size()); }
    // Top to bottom.
    const ContactSearch::Suggestion& row(int index) const;
    // The width the row asks for: its text's width plus 16.
    int rowWidth(int index) const;
    // Scrolls the row into sight and returns the widget showing it.
    QWidget* widgetFor(int index);
    QScrollArea* rowsPanel() const { return pnAutofill_B_; }

    void imgCover_BClick(int index);

private:
    struct Row {
        ContactSearch::Suggestion suggestion;
        int width;
    };

    void clearRows();
    int textWidth(const QString& text);
    // Fits the drop-down into the window and shows the rows in sight.
    void layOut();
    void bindVisibleRows();
    int rowTop(int index) const override { return index * RowHeight; }
    int rowHeight(int) const override { return RowHeight; }
    QWidget* makeRow() override;
    void bindRow(QWidget* row, int index) override;
    int walkIndex(int topIndex) const { return rowCount() - 1 - topIndex; }

    QWidget* pnAutofill_;
    QScrollArea* pnAutofill_B_;
    QWidget* rowsHost_;
    QTimer* timerAutofill_;
    const RowSet& PBK_;
    Hooks hooks_;
    SecondClickGuard* secondClickGuard_;
    QFont rowFont_;
    // In walk order; the rows read bottom to top.
    QVector<Row> rows_;
    int widest_ = 0;
    ListRows widgets_{*this, ListRows::Spares::Keep};
    // Advances of the characters met so far, for the width of many texts at once.
    std::array<int, 256> latinAdvances_ = filledWith(-1);
    QHash<char16_t, int> advances_;
    static std::array<int, 256> filledWith(int value) {
        std::array<int, 256> a;
        a.fill(value);
        return a;
    }
};

} // namespace telvoro
