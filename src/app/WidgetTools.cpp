#include "WidgetTools.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyle>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

// The application's style, but for the clear button's icon: a dark disc with
// a white cross, as the style's own image shows it.
class TClearButtonStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option,
                       const QWidget *widget) const override
    {
        if (which != SP_LineEditClearButton)
            return QProxyStyle::standardIcon(which, option, widget);
        return drawn_icon(16, [](QPainter &painter) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x4A, 0x4A, 0x4A));
            painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
            painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        });
    }
};

} // namespace

QIcon drawn_icon(int side, const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return QIcon(pixmap);
}

void enable_clear_button(QLineEdit *edit)
{
    // The line edit keeps its style sheet over this style, which it owns.
    auto *style = new TClearButtonStyle(QApplication::style()->name());
    style->setParent(edit);
    edit->setStyle(style);
    edit->setClearButtonEnabled(true);
}

QPainterPath outline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

void show_status_text(QLabel *label, const QString &text, bool failed)
{
    label->setText(text);
    label->setProperty("failed", failed);
    // The style sheet colours a failure by the property.
    label->style()->unpolish(label);
    label->style()->polish(label);
}
