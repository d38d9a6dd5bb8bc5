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

    // The language pass the window runs on itself each time it is shown; without one it
    // stays English.
    using LanguagePass = std::function<void(QWidget& window)>;

    explicit TmsgConfirmExit(LanguagePass languagePass = {}, QWidget* parent = nullptr);

    Choice choice() const { return choice_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose(Choice c);

    LanguagePass languagePass_;
    Choice choice_ = Cancel;
    QLabel* question_;
    QPushButton* btnCiB_;
    QPushButton* btnCP_;
    QPushButton* btnCancel_;
};

} // namespace telvoro
