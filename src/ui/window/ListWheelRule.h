#pragma once

#include <QList>
#include <QObject>
#include <functional>

class QScrollArea;

namespace telvoro {

// The application-wide mouse-wheel rule of the lists: while a list's condition holds (its page
// is the active page), every wheel notch anywhere in the program scrolls that list by 10
// pixels, and the wheel event goes no further.
class ListWheelRule : public QObject {
    Q_OBJECT
public:
    static constexpr int Step = 10;

    explicit ListWheelRule(QObject* parent = nullptr);
    void add(QScrollArea* list, std::function<bool()> active);
    // Installs the rule on the application.
    void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QScrollArea* list;
        std::function<bool()> active;
    };
    QList<Entry> lists_;
    int remainder_ = 0; // eighths of a degree short of a notch
};

} // namespace telvoro
