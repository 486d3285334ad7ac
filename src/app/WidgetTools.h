#pragma once

// Small pieces the windows share while they build their controls.

#include <QIcon>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <functional>
#include <initializer_list>

class QLabel;
class QPainter;

// Gives a control its object name and hands it back, for member initialisers.
template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A square icon that `draw` paints on a transparent, antialiased canvas. Icons
// are drawn rather than loaded: reading an image file loads every image plug-in.
QIcon drawn_icon(int side, const std::function<void(QPainter &)> &draw);

// A closed outline through the points, in order.
QPainterPath outline(std::initializer_list<QPointF> points);

// A status text under a list, coloured as a failure or not by the style.
void show_status_text(QLabel *label, const QString &text, bool failed);
