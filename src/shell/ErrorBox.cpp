#include "shell/ErrorBox.h"

#include "shell/Dialogs.h"
#include "shell/Failure.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

namespace telvoro {
namespace {

std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> s;
    return s;
}

} // namespace

QString& ApplicationTitle() {
    static QString title = QStringLiteral("Telvoro");
    return title;
}

void ShowFailure(const QString& text) {
    if (sink()) {
        sink()(text);
        return;
    }
    if (!QCoreApplication::instance())
        return;
    // The box opens from the event loop, after the failing action has unwound: a modal box
    // opened inside an engine callback or a timer tick would hold up everything that runs
    // beneath it (SIP processing included) until the user closed it.
    QTimer::singleShot(0, QCoreApplication::instance(), [text, title = ApplicationTitle()] {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, DialogOwner());
        box.setTextFormat(Qt::PlainText);
        ExecWindowModal(box);
    });
}

void RunAction(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        ShowFailure(failure.text());
    } catch (const std::exception& e) {
        ShowFailure(QString::fromLocal8Bit(e.what()));
    }
}

void SetFailureSink(std::function<void(const QString&)> s) {
    sink() = std::move(s);
}

} // namespace telvoro
