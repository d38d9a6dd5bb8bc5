#pragma once

#include "data/PhoneBook.h"

#include <QList>
#include <QObject>
#include <QString>

class QWidget;

namespace telvoro {

class GlassButton;

// The rows of the number chooser pnCMnu: the inner panel pnCMnu_B with one row per number
// (tick, type name, number, edit part) above a fixed bottom bar with btnAddNum_pnCMnu ("Add
// another number"). What the rows do is the contacts view's business.
class NumberChooser : public QObject {
    Q_OBJECT
public:
    static constexpr int Width = 207;
    static constexpr int EmptyHeight = 45;
    static constexpr int RowHeight = 33;
    static constexpr int BarHeight = 33;
    static constexpr int EditWidth = 31;
    static constexpr unsigned HoverColour = 0xD2F0FF;

    // `pnCMnu`: the window's chooser panel, which this fills.
    explicit NumberChooser(QWidget* pnCMnu, QObject* parent = nullptr);

    // Removes every row; the chooser is 45 high again.
    void Clear();
    // Adds a row at the top, 33 more pixels of chooser. `ticked`: the entry's default number.
    void AddChooserRow(NumberType type, const QString& number, bool ticked);
    // Rows, top to bottom.
    QList<QWidget*> rows() const;
    QWidget* panel() const { return pnCMnu_; }
    QWidget* inner() const { return inner_; }
    GlassButton* btnAddNum() const { return btnAddNum_; }

signals:
    void rowPressed(telvoro::NumberType type, const QString& number);  // imgCover_C
    void editPressed(telvoro::NumberType type, const QString& number); // imgCover_D
    void addAnotherClicked();                                          // btnAddNum_pnCMnu

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHeight(int height);

    QWidget* pnCMnu_;
    QWidget* inner_;
    QWidget* bar_;
    GlassButton* btnAddNum_;
    QList<QWidget*> rows_; // top to bottom
};

} // namespace telvoro
