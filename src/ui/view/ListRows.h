#pragma once

#include <QVector>
#include <optional>
#include <utility>

class QWidget;

namespace telvoro {

// Row widgets for a long list of records: widgets exist only for the records whose places
// meet a window of the content (the viewport plus a margin), a pool re-bound to other
// records as the window moves, while every record keeps its place so that the scroll bar and
// the wheel work as if every row were there. The list says where each record goes and how a
// widget shows one; this keeps the pool.
class ListRows {
public:
    class Client {
    public:
        virtual int rowCount() const = 0;
        // The record's place in the content: tops never decrease with the index; a height of
        // 0 takes no room and never gets a widget.
        virtual int rowTop(int index) const = 0;
        virtual int rowHeight(int index) const = 0;
        virtual QWidget* makeRow() = 0;
        // Shows record `index` in the widget at its place: called for every row in the
        // window on each pass, so binding the record a widget already shows should be cheap.
        virtual void bindRow(QWidget* row, int index) = 0;
        // The widget shows nothing for now.
        virtual void unbindRow(QWidget* row);

    protected:
        ~Client() = default;
    };

    // What becomes of widgets the window no longer needs: kept hidden for later, or given
    // back (for lists whose widgets are many or costly to keep).
    enum class Spares { Keep, GiveBack };

    ListRows(Client& client, Spares spares) : client_(client), spares_(spares) {}
    ListRows(const ListRows&) = delete;
    ListRows& operator=(const ListRows&) = delete;

    // Binds a widget to every record whose place meets [top, bottom) of the content; a widget
    // keeps its record while that stays in the window.
    void layOut(int top, int bottom);
    // The widget of a record, bound now when it has none (outside the window: until the next
    // pass); nullptr for an index out of range or a record that takes no room.
    QWidget* bind(int index);
    // The widget bound to the record now, or nullptr.
    QWidget* rowAt(int index) const;
    // The record the widget (or the row it is part of) is bound to, -1 for none.
    int indexOf(const QWidget* widget) const;

    // `count` records were inserted before `index`: bound widgets move with their records.
    void inserted(int index, int count);
    // The records were replaced: every widget is free for the next pass to bind.
    void reset();
    // Destroys every widget now.
    void clear();

    int widgetCount() const { return static_cast<int>(pool_.size()); }
    // Calls f(widget, index) for every bound widget.
    template <class F> void forEachBound(F f) const {
        for (const Slot& s : pool_)
            if (s.index >= 0)
                f(s.widget, s.index);
    }

private:
    struct Slot {
        QWidget* widget;
        int index;
    };
    // The first record whose place reaches below `y`.
    int firstBelow(int y) const;

    void pass(int top, int bottom);

    Client& client_;
    Spares spares_;
    QVector<Slot> pool_;
    bool laying_ = false;
    // A window asked for while a pass was under way, laid out right after it.
    std::optional<std::pair<int, int>> next_;
};

} // namespace telvoro
