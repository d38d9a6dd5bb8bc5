#include "shell/ErrorBox.h"

#include "shell/Failure.h"

#include <QMessageBox>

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
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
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
