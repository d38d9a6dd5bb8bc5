/*
 * A modal dialog that asks whether the program should keep running in the background, close, or do
 * neither. Each of its three buttons, and the Enter and Escape keys, goes through choose, which
 * stores the Choice and ends the dialog with that same value as its result, so exec() and choice()
 * agree. Each time it is shown, the optional language pass runs on it first; the dialog is then
 * sized to fit and centred on its screen.
 */
#include "shell/ConfirmExitDialog.h"

#include "shell/ViewWidgets.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace telvoro {

TmsgConfirmExit::TmsgConfirmExit(LanguagePass languagePass, QWidget* parent)
    : QDialog(parent), languagePass_(std::move(languagePass)) {
    setObjectName(QStringLiteral("msgConfirmExit"));
    setWindowTitle(QStringLiteral("Confirm Exit"));
    setWindowModality(Qt::WindowModal);
    auto* picture = new QLabel(this);
    picture->setPixmap(SvgIcon(QStringLiteral(":/icons/question.svg")).pixmap(48, 48));
    question_ =
        new QLabel(QStringLiteral("Do you want Vexim to continue in the background?"), this);
    question_->setObjectName(QStringLiteral("lblQuestion"));
    question_->setTextFormat(Qt::PlainText);
    question_->setWordWrap(true);
    btnCiB_ = new QPushButton(QStringLiteral("Continue in Background"), this);
    btnCiB_->setObjectName(QStringLiteral("btnCiB"));
    btnCP_ = new QPushButton(QStringLiteral("Close Program"), this);
    btnCP_->setObjectName(QStringLiteral("btnCP"));
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    // Enter is handled in keyPressEvent; no button may grab it as the default.
    for (QPushButton* b : {btnCiB_, btnCP_, btnCancel_})
        b->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(question_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCiB_);
    buttons->addWidget(btnCP_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    connect(btnCiB_, &QPushButton::clicked, this, [this] { choose(ContinueInBackground); });
    connect(btnCP_, &QPushButton::clicked, this, [this] { choose(CloseProgram); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { choose(Cancel); });
}

void TmsgConfirmExit::showEvent(QShowEvent* event) {
    // The language pass runs before adjustSize because translated texts can need a different size,
    // and the centring below uses the size that results.
    if (languagePass_)
        languagePass_(*this);
    adjustSize();
    // For example, an available area of 1920×1080 at the origin has its centre at (959, 539), and
    // a 400×150 dialog has its rect centre at (199, 74), so the dialog moves to (760, 465).
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TmsgConfirmExit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // Escape keeps the program running rather than cancelling, and Enter closes it, even though no
    // button is the default.
    case Qt::Key_Escape:
        choose(ContinueInBackground);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose(CloseProgram);
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// done(c) makes exec() return c. A dialog closed another way, such as through the window's close
// button, leaves choice_ as it was, which is Cancel on first use.
void TmsgConfirmExit::choose(Choice c) {
    choice_ = c;
    done(c);
}

} // namespace telvoro
