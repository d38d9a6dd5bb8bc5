#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QCursor;
class QLineEdit;
class QStackedWidget;
class QTimer;

namespace telvoro {

// Grey of the hint a placeholder field shows while it is empty.
inline const QColor PlaceholderGrey{103, 103, 103};
void SetFieldColours(QLineEdit* field, const QColor& base, const QColor& text);
void SetFieldTextColour(QLineEdit* field, const QColor& text);

// A tooltip text that shows `text` literally: Qt reads a tooltip that looks like markup as
// rich text, and numbers and names from outside must never become links or pictures.
QString PlainToolTip(const QString& text);

// A picture resource drawn at `size` (its proportions kept) for a screen of `ratio`. Drawn
// here rather than through QIcon, which loads an icon plugin for it first.
QPixmap SvgPixmap(const QString& resource, const QSize& size, qreal ratio);

// The program's own hand cursor, set on every clickable control.
const QCursor& HandCursor();

// The picture of one of the program's SVG resources, one icon per resource for the whole run.
// Qt caches a drawn icon under that icon's own serial number, so a fresh QIcon per window or
// per paint draws the picture again and leaves one more dead entry in the pixmap cache.
const QIcon& SvgIcon(const QString& resource);

// Runs `action` once, when `widget` first becomes visible. Sizing text and rendering pictures
// of views that start hidden waits until they are needed, which keeps start-up short.
void OnFirstShow(QWidget* widget, std::function<void()> action);

// Widens a check box whose place is narrower than its box and text, so the text is never cut
// (a font, a screen scale or a translation can make it longer than the place it was given).
void WidenToText(QAbstractButton* box);

// A one-line label that ends its text with an ellipsis when it is narrower than the text;
// text() stays the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // The text as painted at the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Fits the account line of the phone view to the outside texts it carries. The credit keeps
// its right edge and grows to the left, never past the name's left edge; the name keeps its
// left edge and stops short of the credit, cut with an ellipsis when it is longer (the whole
// name is then its tooltip).
void FitAccountLine(ElidedLabel* name, ElidedLabel* credit);

// A panel with rounded corners, a fill and a border colour.
class RoundedBox : public QWidget {
    Q_OBJECT
public:
    RoundedBox(const QColor& fill, const QColor& border, int radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor border_;
    int radius_;
};

// A transparent area over pictures and labels that reacts to the mouse. Without a hint of its
// own it shows the hint of what it covers.
class ClickArea : public QWidget {
    Q_OBJECT
public:
    explicit ClickArea(QWidget* parent = nullptr);
    // The hint shown at `pos` (in the area's coordinates).
    QString hintAt(const QPoint& pos) const;

signals:
    void pressed();
    void clicked();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The waiting animation: a ring of dots that turns while the widget is shown.
class WaitAnimation : public QWidget {
    Q_OBJECT
public:
    explicit WaitAnimation(QWidget* parent = nullptr);
    bool running() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
};

// Office-style pager: a row of tabs with an icon over a caption, above stacked pages.
class OfficePager : public QWidget {
    Q_OBJECT
public:
    explicit OfficePager(QWidget* parent = nullptr);

    // Returns the page widget, named `name`.
    QWidget* addPage(const QString& name, const QString& caption, const QString& iconPath);
    void setTabVisible(int index, bool visible);
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget* page(int index) const;
    int count() const;
    QString tabCaption(int index) const { return captions_.value(index); }
    void setTabCaption(int index, const QString& caption);
    // Where a tab's caption is painted, in the pager's coordinates, and with which font.
    QRect tabCaptionRect(int index) const;
    static QFont tabFont();

    static constexpr int TabWidth = 98;
    static constexpr int TabHeight = 58;

signals:
    void tabClicked(int index);
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int tabAt(const QPoint& pos) const;
    QRect tabRect(int visibleIndex) const;

    QStackedWidget* stack_;
    QStringList captions_;
    QList<QIcon> icons_;
    QList<bool> visible_;
};

} // namespace telvoro
