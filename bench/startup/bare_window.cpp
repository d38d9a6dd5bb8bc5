// The yardstick: a bare Qt Widgets window of the login view's size with a label and a button.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(644, 528);
    window.setWindowTitle(QStringLiteral("Bare"));
    QLabel label(QStringLiteral("Username"), &window);
    label.move(256, 160);
    QPushButton button(QStringLiteral("Sign in"), &window);
    button.setGeometry(256, 318, 99, 27);
    window.show();
    return app.exec();
}
