#include "ui/window/ListWheelRule.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace telvoro {

ListWheelRule::ListWheelRule(QObject* parent) : QObject(parent) {}

void ListWheelRule::add(QScrollArea* list, std::function<bool()> active) {
    lists_.append({list, std::move(active)});
}

void ListWheelRule::install() {
    qApp->installEventFilter(this);
}

bool ListWheelRule::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return false;
    for (const Entry& e : lists_) {
        if (!e.active())
            continue;
        // One notch is 120 eighths of a degree; finer wheels add up to whole notches.
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y() + remainder_;
        const int notches = delta / 120;
        remainder_ = delta % 120;
        QScrollBar* bar = e.list->verticalScrollBar();
        // A turn away from the user (positive) moves towards the top.
        bar->setValue(bar->value() - notches * Step);
        event->accept();
        return true;
    }
    return false;
}

} // namespace telvoro
