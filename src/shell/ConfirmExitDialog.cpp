#include "shell/ConfirmExitDialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace telvoro {

TmsgConfirmExit::TmsgConfirmExit(Translator translate, QWidget* parent)
    : QDialog(parent), translate_(std::move(translate)) {
    setObjectName(QStringLiteral("msgConfirmExit"));
    setWindowModality(Qt::WindowModal);
    auto* picture = new QLabel(this);
    picture->setPixmap(QIcon(QStringLiteral(":/icons/question.svg")).pixmap(48, 48));
    question_ = new QLabel(this);
    question_->setObjectName(QStringLiteral("lblQuestion"));
    question_->setTextFormat(Qt::PlainText);
    question_->setWordWrap(true);
    btnCiB_ = new QPushButton(this);
    btnCiB_->setObjectName(QStringLiteral("btnCiB"));
    btnCP_ = new QPushButton(this);
    btnCP_->setObjectName(QStringLiteral("btnCP"));
    btnCancel_ = new QPushButton(this);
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
    ApplyLanguage();
}

void TmsgConfirmExit::ApplyLanguage() {
    auto tr = [this](const QString& text) { return translate_ ? translate_(text) : text; };
    setWindowTitle(tr(QStringLiteral("Confirm Exit")));
    question_->setText(tr(QStringLiteral("Do you want Vexim to continue in the background?")));
    btnCiB_->setText(tr(QStringLiteral("Continue in Background")));
    btnCP_->setText(tr(QStringLiteral("Close Program")));
    btnCancel_->setText(tr(QStringLiteral("Cancel")));
}

void TmsgConfirmExit::showEvent(QShowEvent* event) {
    ApplyLanguage();
    adjustSize();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TmsgConfirmExit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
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

void TmsgConfirmExit::choose(Choice c) {
    choice_ = c;
    done(c);
}

} // namespace telvoro
