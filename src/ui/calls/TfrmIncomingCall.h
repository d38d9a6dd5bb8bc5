#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace telvoro {

class GlassButton;

// The popup that tells the user about a call ringing on a line and offers Answer and Hang.
// It acts only through what it is given (answer, hang); closing hides it for good. Each time
// it is shown, after it is placed, it runs the language pass in the language in use.
class TfrmIncomingCall : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize ClientSize{396, 170};

    struct Actions {
        // Runs when Answer is pressed.
        std::function<void()> answerPressed;
        // Runs at the tick of timerAnswer (Answer was pressed 500 ms earlier).
        std::function<void()> answer;
        std::function<void()> hang;
    };

    // `placeOn` picks the screen the window comes up on (the one holding it); none: the
    // primary screen.
    TfrmIncomingCall(Actions actions, QWidget* placeOn);
    ~TfrmIncomingCall() override;

    // The caller shown, as plain text.
    void setMessage(const QString& text);
    QString message() const;

    // Top-left corner on a screen with these bounds: 40 pixels in from the right and 80 up
    // from the bottom.
    static QPoint PlacementOn(const QRect& screen, const QSize& size = ClientSize);

    QTimer* timerAnswer() const { return timerAnswer_; }
    QLabel* lblMsg() const { return lblMsg_; }
    GlassButton* btnAnswer() const { return btnAnswer_; }
    GlassButton* btnHang() const { return btnHang_; }

public slots:
    void btnAnswerClick();
    void btnHangClick();
    void timerAnswerTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    // Starts moving the window with the mouse, as a press on a title bar would.
    void beginDrag(const QPointF& globalPos);

    Actions actions_;
    QWidget* placeOn_;
    QLabel* lblMsg_ = nullptr;
    GlassButton* btnAnswer_ = nullptr;
    GlassButton* btnHang_ = nullptr;
    QTimer* timerAnswer_ = nullptr;
    // The window's offset from the mouse while it is dragged by hand; none when the window
    // manager moves it or nothing is dragged.
    std::optional<QPoint> dragOffset_;
};

} // namespace telvoro
