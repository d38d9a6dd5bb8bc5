#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QWidget;

namespace telvoro {

class ContactEntryList;
class OfficePager;
class RowSet;

// The search field at the top of the main window and its results box sbSrchResult, laid over
// the Contacts page. The search runs on a pause in typing (timerSrch) and lists a contact once
// for each of its fields that matches, as ordinary contact entries.
class SearchView : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QWidget* CurvyPanel3;
        QLineEdit* edtSearch;
        QLabel* CButtonSrch;
        QScrollArea* sbSrchResult;
        // Hides the number chooser of the contact entries.
        std::function<void()> hideChooser;
        OfficePager* OPgr;
        QWidget* pnTop;
        int contactsPage;
        // The Contacts page's bottom bar: the results box ends above it.
        QWidget* contactsBottomBar;
    };

    // `results` shows the entries inside sbSrchResult; pnNoItems is built here.
    SearchView(Controls controls, QTimer* timerSrch, RowSet& PBK, ContactEntryList* results,
               QObject* parent = nullptr);

    // The translated "Search...", looked up anew each time.
    static QString Placeholder();

    void CurvyPanel3MouseDown();
    void edtSearchEnter();
    void edtSearchChange();
    void edtSearchExit();
    void CButtonSrchMouseDown();
    void OPgrChange(int index);
    void timerSrchTimer();

    QWidget* pnNoItems() const { return pnNoItems_; }
    ContactEntryList* results() const { return results_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildNoItems();

    Controls c_;
    QTimer* timerSrch_;
    RowSet& PBK_;
    ContactEntryList* results_;
    QWidget* pnNoItems_ = nullptr;
    // Set while the press that took the focus from the field is being handled.
    bool focusLeftByPress_ = false;
};

} // namespace telvoro
