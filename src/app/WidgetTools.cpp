/*
 * Helpers the windows share: drawn_icon paints a square pixmap through a caller's function,
 * outline closes a polygon path, and show_status_text sets a label's text and failure flag and
 * repolishes it so the style recolours it.
 */
#include "WidgetTools.h"

#include <QLabel>
#include <QStyle>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

QIcon drawn_icon(int side, const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(side, side);
    // A new pixmap holds undefined pixels, so it is cleared before any drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return QIcon(pixmap);
}

QPainterPath outline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    // Joins the last point back to the first, so a stroke draws the closing edge too.
    path.closeSubpath();
    return path;
}

void show_status_text(QLabel *label, const QString &text, bool failed)
{
    label->setText(text);
    label->setProperty("failed", failed);
    // The style colours a failure by the property when it polishes the label.
    label->style()->unpolish(label);
    label->style()->polish(label);
}
