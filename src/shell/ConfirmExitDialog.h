#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace telvoro {

// "Confirm Exit": continue in the background, close the program, or cancel.
class TmsgConfirmExit : public QDialog {
    Q_OBJECT
public:
    enum Choice { Cancel = 0, ContinueInBackground, CloseProgram };

    // Gives an English text in the language in use; an empty one keeps English.
    using Translator = std::function<QString(const QString& english)>;

    explicit TmsgConfirmExit(Translator translate = {}, QWidget* parent = nullptr);

    Choice choice() const { return choice_; }
    // Puts the English texts in place and translates them into the language in use.
    void ApplyLanguage();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose(Choice c);

    Translator translate_;
    Choice choice_ = Cancel;
    QLabel* question_;
    QPushButton* btnCiB_;
    QPushButton* btnCP_;
    QPushButton* btnCancel_;
};

} // namespace telvoro
