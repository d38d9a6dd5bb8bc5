#include "ui/contacts/SearchView.h"

#include "data/ContactSearch.h"
#include "data/RowSet.h"
#include "shell/Fonts.h"
#include "shell/ViewWidgets.h"
#include "ui/contacts/ContactEntryList.h"
#include "ui/view/FocusMove.h"
#include "ui/view/TextLookup.h"

#include <QFocusEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <algorithm>

namespace telvoro {
SearchView::SearchView(Controls controls, QTimer* timerSrch, RowSet& PBK, ContactEntryList* results,
                       QObject* parent)
    : QObject(parent), c_(std::move(controls)), timerSrch_(timerSrch), PBK_(PBK),
      results_(results) {
    buildNoItems();
    c_.CurvyPanel3->installEventFilter(this);
    c_.CButtonSrch->installEventFilter(this);
    c_.edtSearch->installEventFilter(this);
    connect(c_.edtSearch, &QLineEdit::textChanged, this, &SearchView::edtSearchChange);
    connect(timerSrch_, &QTimer::timeout, this, &SearchView::timerSrchTimer);
    connect(c_.OPgr, &OfficePager::currentChanged, this, &SearchView::OPgrChange);
}

void SearchView::buildNoItems() {
    pnNoItems_ = new QWidget(c_.sbSrchResult);
    pnNoItems_->setObjectName(QStringLiteral("pnNoItems"));
    pnNoItems_->setAutoFillBackground(true);
    QPalette p = pnNoItems_->palette();
    p.setColor(QPalette::Window, Qt::white);
    pnNoItems_->setPalette(p);
    pnNoItems_->setGeometry(0, 0, c_.sbSrchResult->width(), 56);
    auto* picture = new QLabel(pnNoItems_);
    picture->setObjectName(QStringLiteral("imgNoItems"));
    picture->setPixmap(SvgIcon(QStringLiteral(":/icons/search.svg")).pixmap(20, 20));
    picture->setGeometry(14, 18, 20, 20);
    auto* label = new QLabel(QStringLiteral("No items match your search."), pnNoItems_);
    label->setObjectName(QStringLiteral("lblNoItems"));
    QFont bold = ProgramFont(QStringLiteral("Segoe UI"));
    bold.setPixelSize(13);
    bold.setBold(true);
    label->setFont(bold);
    label->setStyleSheet(QStringLiteral("color: #454545; background: transparent;"));
    label->move(42, 18);
    // Translations of the text may be longer: the label keeps to the box's width.
    label->resize(pnNoItems_->width() - 48, 20);
    pnNoItems_->hide();
}

QString SearchView::Placeholder() {
    return TranslateText(CurrentLanguage(), QStringLiteral("Search..."));
}

void SearchView::CurvyPanel3MouseDown() {
    c_.edtSearch->setFocus(Qt::MouseFocusReason);
}

void SearchView::edtSearchEnter() {
    c_.hideChooser();
    if (c_.edtSearch->text() == Placeholder()) {
        c_.edtSearch->setText(QString());
        SetFieldTextColour(c_.edtSearch, Qt::black);
    }
}

void SearchView::edtSearchChange() {
    // Texts the program sets while the field is not focused (the placeholder) search nothing.
    if (c_.edtSearch->window()->focusWidget() != c_.edtSearch)
        return;
    const QString text = c_.edtSearch->text();
    if (!text.isEmpty() && text != Placeholder()) {
        c_.CButtonSrch->show();
        timerSrch_->stop();
        timerSrch_->start();
    } else {
        c_.CButtonSrch->hide();
        pnNoItems_->hide();
    }
}

void SearchView::edtSearchExit() {
    if (c_.edtSearch->text().isEmpty()) {
        c_.edtSearch->setText(Placeholder());
        SetFieldTextColour(c_.edtSearch, PlaceholderGrey);
        c_.sbSrchResult->hide();
    }
}

void SearchView::CButtonSrchMouseDown() {
    c_.edtSearch->setText(QString());
    c_.CButtonSrch->hide();
    c_.sbSrchResult->hide();
    c_.edtSearch->setFocus(Qt::MouseFocusReason);
}

void SearchView::OPgrChange(int index) {
    if (index == c_.contactsPage)
        return;
    // The user left for another page: a search still waiting for the pause would pull them
    // back to the Contacts page.
    timerSrch_->stop();
    c_.sbSrchResult->hide();
    // A press on a page tab passes the focus to the panel under the pager before the page
    // changes: the field counts as focused when that very press took the focus from it.
    if (c_.edtSearch->window()->focusWidget() == c_.edtSearch || focusLeftByPress_) {
        c_.edtSearch->setText(QString());
        c_.CButtonSrch->hide();
        c_.pnTop->setFocus(Qt::OtherFocusReason);
        // Leaving the field empty brings its placeholder back.
        if (c_.edtSearch->text().isEmpty())
            edtSearchExit();
    }
}

void SearchView::timerSrchTimer() {
    if (c_.OPgr->currentIndex() != c_.contactsPage)
        c_.OPgr->setCurrentIndex(c_.contactsPage);
    pnNoItems_->hide();
    // 309 by 331 where the window leaves room, else down to the bottom bar, whose button it
    // would cut in half.
    const QWidget* window = c_.sbSrchResult->parentWidget();
    const int barTop = c_.contactsBottomBar->mapTo(window, QPoint(0, 0)).y();
    c_.sbSrchResult->setGeometry(3, 148, 309, std::min(331, barTop - 148));
    c_.sbSrchResult->show();
    c_.sbSrchResult->raise();
    results_->Clear();

    const QString text = c_.edtSearch->text();
    if (!text.isEmpty() && text != Placeholder()) {
        QVector<int> rows = ContactSearch::MatchingRows(PBK_, text);
        // Each new entry goes on top: the results read in the reverse order of the walk.
        std::reverse(rows.begin(), rows.end());
        results_->SetRows(ContactRows(PBK_), rows);
    }
    if (results_->count() == 0) {
        pnNoItems_->show();
        pnNoItems_->raise();
    }
    timerSrch_->stop();
}

bool SearchView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (watched == c_.CurvyPanel3) {
            CurvyPanel3MouseDown();
            return true;
        }
        if (watched == c_.CButtonSrch) {
            CButtonSrchMouseDown();
            return true;
        }
        break;
    case QEvent::FocusIn:
        if (watched == c_.edtSearch && isUserFocusMove(event))
            edtSearchEnter();
        break;
    case QEvent::FocusOut:
        if (watched == c_.edtSearch && isUserFocusMove(event)) {
            edtSearchExit();
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
                focusLeftByPress_ = true;
                QTimer::singleShot(0, this, [this] { focusLeftByPress_ = false; });
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace telvoro
