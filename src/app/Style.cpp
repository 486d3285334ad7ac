#include "Style.h"

#include "WidgetTools.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolButton>

#include <optional>

namespace {

// Room around a button's text, and inside a menu item.
constexpr int button_padding_x = 8;
constexpr int button_padding_y = 2;
constexpr int button_radius = 3;
constexpr QMargins menu_item_padding(16, 4, 24, 4); // left, top, right, bottom
constexpr QMargins separator_margins(6, 3, 6, 3);
// A check box's mark: 14 pixels inside a one-pixel edge.
constexpr int indicator_side = 16;
constexpr int combo_arrow_width = 18;

// A one-pixel line just inside the rectangle. Four plain fills: a long line
// drawn with a pen is blended span by span, and Qt hands a span run that long
// to its thread pool, which costs a first paint more than the line.
void draw_edge(QPainter *painter, const QRect &rect, QRgb colour)
{
    if (rect.isEmpty())
        return;
    const QColor edge = QColor::fromRgba(colour);
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), edge);
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), edge);
    painter->fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), edge);
    painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), edge);
}

void fill_with_edge(QPainter *painter, const QRect &rect, QRgb fill, QRgb edge)
{
    painter->fillRect(rect, QColor::fromRgba(fill));
    draw_edge(painter, rect, edge);
}

bool is_text_box(const QWidget *widget)
{
    return qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
}

// The scan box's notice, and a status line under a list that says a check-in,
// lend or refresh failed, are told in the failure colour.
std::optional<QRgb> status_colour(const QLabel *label)
{
    const QString name = label->objectName();
    if (name == QLatin1String("ScanNoticeLabel"))
        return look::Failure;
    if (name == QLatin1String("ConfirmationLabel"))
        return label->property("failed").toBool() ? look::Failure : look::Text;
    return std::nullopt;
}

} // namespace

TQuenbyStyle::TQuenbyStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette TQuenbyStyle::standardPalette() const
{
    const auto colour = [](QRgb rgb) { return QColor::fromRgba(rgb); };
    // One colour for all states: a control that is off looks as it does on.
    QPalette palette;
    palette.setColor(QPalette::Window, colour(look::Window));
    palette.setColor(QPalette::WindowText, colour(look::Text));
    // Lists and tables lie on the window's black; boxes to type in are
    // drawn in their own shade.
    palette.setColor(QPalette::Base, colour(look::Window));
    palette.setColor(QPalette::AlternateBase, colour(look::Window));
    palette.setColor(QPalette::Text, colour(look::Text));
    palette.setColor(QPalette::Button, colour(look::Control));
    palette.setColor(QPalette::ButtonText, colour(look::Text));
    palette.setColor(QPalette::BrightText, colour(look::Text));
    palette.setColor(QPalette::Highlight, colour(look::Accent));
    palette.setColor(QPalette::HighlightedText, colour(look::OnAccent));
    palette.setColor(QPalette::ToolTipBase, colour(look::Window));
    palette.setColor(QPalette::ToolTipText, colour(look::Text));
    palette.setColor(QPalette::Link, colour(look::Accent));
    palette.setColor(QPalette::Light, colour(look::Separator));
    palette.setColor(QPalette::Midlight, colour(look::Grid));
    palette.setColor(QPalette::Mid, colour(look::Control));
    palette.setColor(QPalette::Dark, colour(look::Field));
    palette.setColor(QPalette::Shadow, colour(look::Window));
    QColor placeholder = colour(look::Text);
    placeholder.setAlpha(128);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    return palette;
}

void TQuenbyStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QDialog *>(widget)) {
        // The dialog's edge is drawn with its background.
        widget->setAttribute(Qt::WA_StyledBackground);
    } else if (is_text_box(widget)) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, QColor::fromRgba(look::Field));
        widget->setPalette(palette);
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        // Polished again when a status line turns failed or back.
        const std::optional<QRgb> text = status_colour(label);
        if (text && label->palette().color(QPalette::WindowText).rgba() != *text) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, QColor::fromRgba(*text));
            label->setPalette(palette);
        }
    }
}

void TQuenbyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case PE_PanelButtonCommand: {
        // A tool button is raised on the window's black, not drawn as a push button.
        if (qobject_cast<const QToolButton *>(widget))
            break;
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        const bool down = option->state & (State_Sunken | State_On);
        const bool marked = (option->state & State_HasFocus) ||
                            (button && (button->features & QStyleOptionButton::DefaultButton));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QColor::fromRgba(marked ? look::Accent : look::Edge));
        painter->setBrush(QColor::fromRgba(down ? look::Accent : look::Control));
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), button_radius,
                                 button_radius);
        painter->restore();
        return;
    }
    case PE_FrameDefaultButton:
    case PE_FrameFocusRect:
        // Focus shows in the edge of the control itself.
        return;
    case PE_PanelLineEdit: {
        // The box inside a spin box or date box has no edge, and lies on
        // its box's own ground.
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        if (frame && frame->lineWidth > 0) {
            fill_with_edge(painter, option->rect, look::Field, look::Edge);
            return;
        }
        break;
    }
    case PE_FrameLineEdit:
        draw_edge(painter, option->rect, look::Edge);
        return;
    case PE_Frame:
        if (is_text_box(widget)) {
            draw_edge(painter, option->rect, look::Edge);
            return;
        }
        break;
    case PE_FrameMenu:
        draw_edge(painter, option->rect, look::Edge);
        return;
    case PE_PanelMenu:
        fill_with_edge(painter, option->rect, look::Window, look::Edge);
        return;
    case PE_Widget:
        if (qobject_cast<const QDialog *>(widget)) {
            draw_edge(painter, option->rect, look::Edge);
            return;
        }
        break;
    case PE_IndicatorCheckBox: {
        const bool on = option->state & (State_On | State_NoChange);
        const QRect box(option->rect.topLeft(), QSize(indicator_side, indicator_side));
        fill_with_edge(painter, box, on ? look::Accent : look::Field,
                       on ? look::Accent : look::CheckEdge);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TQuenbyStyle::drawControl(ControlElement element, const QStyleOption *option,
                               QPainter *painter, const QWidget *widget) const
{
    // A button's or check box's text in another colour than the palette's.
    const auto draw_recoloured = [&](QPalette::ColorRole role, QRgb colour) {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (!button)
            return false;
        QStyleOptionButton recoloured = *button;
        recoloured.palette.setColor(role, QColor::fromRgba(colour));
        QProxyStyle::drawControl(element, &recoloured, painter, widget);
        return true;
    };
    switch (element) {
    case CE_PushButtonLabel:
        if ((option->state & (State_Sunken | State_On)) &&
            draw_recoloured(QPalette::ButtonText, look::OnAccent))
            return;
        break;
    case CE_CheckBoxLabel:
        if ((option->state & State_HasFocus) && draw_recoloured(QPalette::WindowText, look::Accent))
            return;
        break;
    case CE_HeaderSection:
        fill_with_edge(painter, option->rect, look::Control, look::Grid);
        return;
    case CE_MenuEmptyArea:
        painter->fillRect(option->rect, QColor::fromRgba(look::Window));
        return;
    case CE_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                const QRect line = option->rect.marginsRemoved(separator_margins);
                painter->fillRect(QRect(line.left(), line.top(), line.width(), 1),
                                  QColor::fromRgba(look::Separator));
                return;
            }
            if (item->menuItemType == QStyleOptionMenuItem::Normal) {
                const bool selected = item->state & State_Selected;
                painter->fillRect(option->rect,
                                  QColor::fromRgba(selected ? look::Accent : look::Window));
                painter->save();
                painter->setFont(item->font);
                painter->setPen(QColor::fromRgba(selected ? look::OnAccent : look::Text));
                const QRect text = option->rect.marginsRemoved(menu_item_padding);
                QString caption = item->text;
                QString keys;
                if (const qsizetype tab = caption.indexOf(QLatin1Char('\t')); tab >= 0) {
                    keys = caption.mid(tab + 1);
                    caption.truncate(tab);
                }
                const int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
                painter->drawText(text, flags | Qt::AlignLeft, caption);
                // The keys in a column of their own, as wide as the menu's widest.
                const int keys_width = item->reservedShortcutWidth;
                if (!keys.isEmpty())
                    painter->drawText(
                        QRect(text.right() + 1 - keys_width, text.top(), keys_width, text.height()),
                        flags | Qt::AlignLeft, keys);
                painter->restore();
                return;
            }
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void TQuenbyStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                      QPainter *painter, const QWidget *widget) const
{
    switch (control) {
    case CC_ComboBox:
        // A date box that drops down a calendar lies on the window's black.
        if (!qobject_cast<const QComboBox *>(widget))
            break;
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option)) {
            fill_with_edge(painter, option->rect, look::Field, look::Edge);
            QStyleOption arrow = *option;
            arrow.rect = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
            proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
            return;
        }
        break;
    case CC_SpinBox:
        // Its arrows lie on the window's black.
        if (const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option)) {
            QStyleOptionSpinBox plain = *spin;
            plain.palette.setColor(QPalette::Button, QColor::fromRgba(look::Window));
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            return;
        }
        break;
    case CC_ScrollBar:
        // Flat, in the program's colours: Fusion's shaded groove and handle
        // are blended in long span runs that Qt hands to its thread pool.
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            draw_scroll_bar(*bar, painter, widget);
            return;
        }
        break;
    case CC_ToolButton:
        if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            // The menu button shows no arrow of its own.
            QStyleOptionToolButton plain = *tool;
            plain.features &= ~QStyleOptionToolButton::HasMenu;
            if (tool->state & State_HasFocus) {
                fill_with_edge(painter, option->rect, look::Window, look::Accent);
                QStyleOptionToolButton label = plain;
                label.rect = option->rect.adjusted(1, 1, -1, -1);
                proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
                return;
            }
            // Raised on the window's own black, with no shade of its own.
            plain.palette.setColor(QPalette::Button, QColor::fromRgba(look::Window));
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void TQuenbyStyle::draw_scroll_bar(const QStyleOptionSlider &bar, QPainter *painter,
                                   const QWidget *widget) const
{
    painter->fillRect(bar.rect, QColor::fromRgba(look::Field));
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const auto pressed = [&bar](SubControl part) {
        return (bar.state & State_Sunken) && (bar.activeSubControls & part);
    };
    const QRect handle = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
    if ((bar.subControls & SC_ScrollBarSlider) && handle.isValid())
        fill_with_edge(painter, handle, pressed(SC_ScrollBarSlider) ? look::Edge : look::Control,
                       look::Edge);
    const struct
    {
        SubControl part;
        PrimitiveElement arrow;
    } buttons[] = {
        {SC_ScrollBarSubLine, horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp},
        {SC_ScrollBarAddLine, horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown},
    };
    for (const auto &button : buttons) {
        const QRect rect = subControlRect(CC_ScrollBar, &bar, button.part, widget);
        if (!(bar.subControls & button.part) || !rect.isValid())
            continue;
        fill_with_edge(painter, rect, pressed(button.part) ? look::Edge : look::Control,
                       look::Grid);
        QStyleOption arrow = bar;
        arrow.rect = rect;
        proxy()->drawPrimitive(button.arrow, &arrow, painter, widget);
    }
}

QSize TQuenbyStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                     const QSize &size, const QWidget *widget) const
{
    switch (type) {
    case CT_PushButton:
        return size + QSize(2 * (button_padding_x + 1), 2 * (button_padding_y + 1));
    case CT_LineEdit:
        // A one-pixel edge, where a box has one, and no more.
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option))
            return frame->lineWidth > 0 ? size + QSize(2, 2) : size;
        break;
    case CT_ComboBox:
        return size + QSize(2 + combo_arrow_width, 2);
    case CT_HeaderSection:
        return QProxyStyle::sizeFromContents(type, option, size, widget) + QSize(2, 2);
    case CT_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            if (item->menuItemType == QStyleOptionMenuItem::Separator)
                return QSize(size.width(),
                             separator_margins.top() + 1 + separator_margins.bottom());
            // The menu adds the keys' column to the caption's size.
            if (item->menuItemType == QStyleOptionMenuItem::Normal)
                return size.grownBy(menu_item_padding);
        }
        break;
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int TQuenbyStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                              const QWidget *widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return indicator_side;
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
    case PM_ButtonDefaultIndicator:
        return 0;
    case PM_MenuPanelWidth:
        return 1;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int TQuenbyStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                            QStyleHintReturn *returned) const
{
    if (hint == SH_Table_GridLineColor)
        return int(look::Grid);
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

QIcon TQuenbyStyle::standardIcon(StandardPixmap which, const QStyleOption *option,
                                 const QWidget *widget) const
{
    if (which != SP_LineEditClearButton)
        return QProxyStyle::standardIcon(which, option, widget);
    // Drawn, not read from the style's image file: reading one loads every
    // image plug-in. A dark disc with a white cross.
    return drawn_icon(16, [](QPainter &painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(look::ClearDisc));
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        painter.setPen(QPen(QColor::fromRgba(look::Text), 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    });
}

QStyle *use_quenby_style()
{
    if (auto *style = qobject_cast<TQuenbyStyle *>(QApplication::style()))
        return style;
    auto *style = new TQuenbyStyle;
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
    // Text hinted fully, as the counter's Windows stations draw it: crisp on
    // the counter's screen, and each glyph of a size drawn once instead of
    // once per fraction of a pixel it may start at.
    QFont font = QApplication::font();
    font.setHintingPreference(QFont::PreferFullHinting);
    QApplication::setFont(font);
    return style;
}
