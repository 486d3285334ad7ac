#pragma once

#include <QProxyStyle>
#include <QRgb>

class QStyleOptionSlider;

// The program's colours, in one place: every window, control and drawn mark
// takes them from here.
namespace look {
constexpr QRgb Window = 0xFF000000;
constexpr QRgb Text = 0xFFFFFFFF;
// Selection, focus, a pressed button, a checked box.
constexpr QRgb Accent = 0xFFFFDEAD;
constexpr QRgb OnAccent = 0xFF000000;
// Buttons and header sections.
constexpr QRgb Control = 0xFF202020;
// Boxes to type or pick in.
constexpr QRgb Field = 0xFF101010;
// The edge of controls, dialogs and menus.
constexpr QRgb Edge = 0xFF808080;
constexpr QRgb Grid = 0xFF404040;
constexpr QRgb Separator = 0xFF606060;
constexpr QRgb CheckEdge = 0xFFC0C0C0;
// A scan that matched nothing, a check-in or refresh that failed.
constexpr QRgb Failure = 0xFFFF8C69;
// The disc of a box's clear button, under a cross in the text's colour.
constexpr QRgb ClearDisc = 0xFF4A4A4A;
} // namespace look

// The dark look of every window of the program: Fusion, drawn in the
// colours above. One style on the application costs far less at start-up
// than a style sheet, which restyles every widget it reaches.
class TQuenbyStyle : public QProxyStyle
{
    Q_OBJECT

public:
    TQuenbyStyle();

    QPalette standardPalette() const override;
    void polish(QWidget *widget) override;
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr,
                  QStyleHintReturn *returned = nullptr) const override;
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    void draw_scroll_bar(const QStyleOptionSlider &bar, QPainter *painter,
                         const QWidget *widget) const;
};

// Puts the program's look on the application, once, and returns it. Called
// before the first window is made, so that no widget is polished twice.
QStyle *use_quenby_style();
