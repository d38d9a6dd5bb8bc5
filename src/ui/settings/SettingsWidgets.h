#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

class QStackedWidget;

namespace telvoro {

// A pager with its tabs stacked down the left side and the pages to their right. Tabs share
// the main window's tab font.
class SidePager : public QWidget {
    Q_OBJECT
public:
    explicit SidePager(QWidget* parent = nullptr);

    // Returns the page widget, named `name`.
    QWidget* addPage(const QString& name, const QString& caption);
    int count() const;
    QWidget* page(int index) const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    QString tabCaption(int index) const { return captions_.value(index); }
    void setTabCaption(int index, const QString& caption);
    // A tab's area and where its caption may be painted, in the pager's coordinates.
    QRect tabRect(int index) const;
    QRect tabCaptionRect(int index) const;

    static constexpr int TabWidth = 128;
    static constexpr int TabHeight = 60;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStackedWidget* stack_;
    QStringList captions_;
};

// A two-state slide switch showing "On" or "Off"; checked means On.
class OnOffSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit OnOffSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {80, 30}; }
    // The caption shown in the present state.
    QString stateText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A group box drawn with rounded edges and its caption on the border.
class RoundGroupBox : public QWidget {
    Q_OBJECT
public:
    RoundGroupBox(const QString& title, QWidget* parent = nullptr);
    QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

} // namespace telvoro
