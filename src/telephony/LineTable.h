#pragma once

#include <QDate>
#include <QString>
#include <array>

namespace telvoro {

// The call-history entry a line prepares while its call runs.
struct PendingCall {
    enum Kind { None = 0, Missed = 1, Incoming = 2, Outgoing = 3 };

    QString CallTime;     // the user's time format, with seconds
    QString CallDate;     // system short date format
    QDate CallDay;        // the same day, whatever the region format
    QString RemoteNumber; // the number or caller the history shows
    int CallKind = None;
    QString CallDuration; // filled when the call goes to the history
};

// One of the six lines as the main window mirrors it.
struct TLineInfo {
    int LineId = 0;
    bool Connected = false;
    bool OnHold = false;
    bool Recording = false;
    bool Active = false;
    bool Ringing = false;
    int ConnectionId = 0;
    // The call panel as it looked when the line was last shown, restored on coming back.
    QString ShownName;
    QString ShownStatus;
    bool PanelShown = false;
    int Minutes = 0;
    int Seconds = 0;
    int Hours = 0;
    telvoro::PendingCall PendingCall;

    // No call placed, answered, connected or ringing.
    bool Idle() const { return !Connected && !Active && !Ringing; }
};

// Talk time as hh:mm:ss, each part at least two digits.
inline QString TalkTimeText(const TLineInfo& line) {
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(line.Hours) + u':' + two(line.Minutes) + u':' + two(line.Seconds);
}

// The six line records, lines 1 to 6.
class LineTable {
public:
    static constexpr int Count = 6;

    LineTable() {
        for (int i = 0; i < Count; ++i)
            lines_[static_cast<size_t>(i)].LineId = i + 1;
    }

    static bool IsLine(int lineId) { return lineId >= 1 && lineId <= Count; }

    // The record of line n; null for a number that is no line, so an engine that reports one
    // cannot reach outside the table.
    TLineInfo* find(int lineId) {
        return IsLine(lineId) ? &lines_[static_cast<size_t>(lineId - 1)] : nullptr;
    }
    const TLineInfo* find(int lineId) const {
        return IsLine(lineId) ? &lines_[static_cast<size_t>(lineId - 1)] : nullptr;
    }

    auto begin() { return lines_.begin(); }
    auto end() { return lines_.end(); }
    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }

private:
    std::array<TLineInfo, Count> lines_;
};

} // namespace telvoro
