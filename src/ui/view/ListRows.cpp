#include "ui/view/ListRows.h"

#include <QWidget>
#include <algorithm>

namespace telvoro {

void ListRows::Client::unbindRow(QWidget* row) {
    row->hide();
}

int ListRows::firstBelow(int y) const {
    int low = 0;
    int high = client_.rowCount();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (client_.rowTop(mid) + client_.rowHeight(mid) > y)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

void ListRows::layOut(int top, int bottom) {
    // Binding may resize the content, whose list then asks for a pass of its own: it comes
    // once this one is done.
    next_ = {top, bottom};
    if (laying_)
        return;
    laying_ = true;
    // A list that keeps asking anew gets a few passes, not an endless loop.
    for (int passes = 0; next_ && passes < 3; ++passes) {
        const auto [t, b] = *next_;
        next_.reset();
        pass(t, b);
    }
    next_.reset();
    laying_ = false;
}

void ListRows::pass(int top, int bottom) {
    QVector<int> wanted;
    const int count = client_.rowCount();
    for (int i = firstBelow(top); i < count && client_.rowTop(i) < bottom; ++i)
        if (client_.rowHeight(i) > 0)
            wanted.append(i);

    // Widgets keep their record while it stays in the window; the others are free.
    QVector<bool> covered(wanted.size(), false);
    QVector<int> free; // positions in pool_
    for (int p = 0; p < pool_.size(); ++p) {
        const int index = pool_[p].index;
        const auto it = std::lower_bound(wanted.cbegin(), wanted.cend(), index);
        if (index >= 0 && it != wanted.cend() && *it == index && !covered[it - wanted.cbegin()]) {
            covered[it - wanted.cbegin()] = true;
            continue;
        }
        free.append(p);
    }
    qsizetype nextFree = 0;
    for (qsizetype w = 0; w < wanted.size(); ++w) {
        if (covered[w])
            continue;
        if (nextFree < free.size())
            pool_[free[nextFree++]].index = wanted[w];
        else
            pool_.append({client_.makeRow(), wanted[w]});
    }
    // What is left over shows nothing.
    for (qsizetype f = nextFree; f < free.size(); ++f) {
        Slot& s = pool_[free[f]];
        client_.unbindRow(s.widget);
        s.index = -1;
    }
    if (spares_ == Spares::GiveBack)
        pool_.removeIf([](const Slot& s) {
            if (s.index >= 0)
                return false;
            // Later: the widget may be the one whose event brought this pass about.
            s.widget->setParent(nullptr);
            s.widget->deleteLater();
            return true;
        });
    for (const Slot& s : std::as_const(pool_))
        if (s.index >= 0)
            client_.bindRow(s.widget, s.index);
}

QWidget* ListRows::bind(int index) {
    if (index < 0 || index >= client_.rowCount() || client_.rowHeight(index) <= 0)
        return nullptr;
    if (QWidget* bound = rowAt(index))
        return bound;
    auto spare =
        std::find_if(pool_.begin(), pool_.end(), [](const Slot& s) { return s.index < 0; });
    if (spare == pool_.end()) {
        pool_.append({client_.makeRow(), -1});
        spare = pool_.end() - 1;
    }
    spare->index = index;
    client_.bindRow(spare->widget, index);
    return spare->widget;
}

QWidget* ListRows::rowAt(int index) const {
    for (const Slot& s : pool_)
        if (s.index == index && index >= 0)
            return s.widget;
    return nullptr;
}

int ListRows::indexOf(const QWidget* widget) const {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        for (const Slot& s : pool_)
            if (s.widget == w)
                return s.index;
    return -1;
}

void ListRows::inserted(int index, int count) {
    for (Slot& s : pool_)
        if (s.index >= index)
            s.index += count;
}

void ListRows::reset() {
    for (Slot& s : pool_)
        s.index = -1;
}

void ListRows::clear() {
    for (const Slot& s : std::as_const(pool_))
        delete s.widget;
    pool_.clear();
}

} // namespace telvoro
