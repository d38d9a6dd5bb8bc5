/*
 * Builds the notification-area icon and its menu, turning each menu action and a left click on the
 * icon into the class's own signals so callers need not reach the Qt tray objects; the icon's
 * picture is set only when Show first runs.
 */
#include "shell/Tray.h"

#include "shell/ViewWidgets.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace telvoro {

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(this)), menu_(new QMenu) {
    setObjectName(QStringLiteral("trayMain"));
    menu_->setObjectName(QStringLiteral("TrayPMenu"));
    QAction* show = menu_->addAction(QStringLiteral("Show Window"));
    show->setObjectName(QStringLiteral("ShowfrmMain"));
    menu_->addSeparator();
    mnSignOutAcc_ = menu_->addAction(QStringLiteral("Sign out"));
    mnSignOutAcc_->setObjectName(QStringLiteral("mnSignOutAcc"));
    // Disabled until someone enables it through signOutAction().
    mnSignOutAcc_->setEnabled(false);
    QAction* exit = menu_->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("ExitTurnoff1"));

    connect(show, &QAction::triggered, this, &TrayIcon::showRequested);
    connect(mnSignOutAcc_, &QAction::triggered, this, &TrayIcon::signOutRequested);
    connect(exit, &QAction::triggered, this, &TrayIcon::exitRequested);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Only a plain left click counts; a context click or double click emits nothing here.
        if (r == QSystemTrayIcon::Trigger)
            emit activated();
    });

    icon_->setToolTip(QStringLiteral("Telvoro"));
    icon_->setContextMenu(menu_);
}

void TrayIcon::Show() {
    if (icon_->isVisible())
        return;
    icon_->setIcon(SvgIcon(QStringLiteral(":/icons/telvoro.svg")));
    icon_->show();
}

TrayIcon::~TrayIcon() {
    // The menu has no parent, so it is deleted here; the icon, a child of this object, goes with
    // it.
    delete menu_;
}

bool TrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace telvoro
