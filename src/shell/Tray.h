#pragma once

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace telvoro {

// The notification-area icon and its menu, present for the whole run.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Puts the icon into the notification area (once; drawing it may wait for the window's
    // first paint).
    void Show();
    static bool Available();
    QAction* signOutAction() const { return mnSignOutAcc_; }
    QMenu* menu() const { return menu_; }

signals:
    void showRequested();
    // Left click: show the window when it is not showing.
    void activated();
    void signOutRequested();
    void exitRequested();

private:
    QSystemTrayIcon* icon_;
    QMenu* menu_;
    QAction* mnSignOutAcc_;
};

} // namespace telvoro
