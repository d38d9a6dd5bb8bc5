#pragma once

#include <QColor>
#include <QPushButton>

namespace telvoro {

// Colours of the glass buttons, shared by the view that builds them and the calls that
// recolour them.
namespace ButtonColors {
inline const QColor Idle{174, 215, 255};
inline const QColor Glow{74, 165, 255};
inline const QColor ToolGlow{117, 186, 255};
inline const QColor SelectedLineGlow{0, 128, 0};
inline const QColor Call{0, 128, 192};
inline const QColor Hang{240, 120, 0};
inline const QColor Busy{255, 128, 64};
} // namespace ButtonColors

// A glossy rounded button with a back colour and a glow colour (shown while the mouse is over
// it or it is pressed). Toggle-style buttons show their pressed state through setChecked.
class GlassButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)
    Q_PROPERTY(QColor glowColor READ glowColor WRITE setGlowColor)
public:
    explicit GlassButton(const QString& text = {}, QWidget* parent = nullptr);

    QColor backColor() const { return back_; }
    void setBackColor(const QColor& c);
    QColor glowColor() const { return glow_; }
    void setGlowColor(const QColor& c);
    // The colours of an enabled or disabled call-type button in one call.
    void setColors(const QColor& back, const QColor& glow) {
        setBackColor(back);
        setGlowColor(glow);
    }

    // Integer tag telling shared handlers which button this is (line number, dial key).
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Radius of the rounded corners, 4 unless set.
    int cornerRadius() const { return radius_; }
    void setCornerRadius(int radius) {
        radius_ = radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor back_{174, 215, 255};
    QColor glow_{74, 165, 255};
    bool hovered_ = false;
    int tag_ = 0;
    int radius_ = 4;
};

} // namespace telvoro
