/*
 * Picks a mark's text colour by cell state. Focused and selected cells take one shade and all
 * other cells take the other. None gives no colour.
 */
#include "RowMarks.h"

#include "GageGrid.h"

std::optional<QColor> mark_colour(TRowMark mark, TCellState state)
{
    const bool light_fill = state == TCellState::Focused || state == TCellState::Selected;
    switch (mark) {
    case TRowMark::Overdue:
        return QColor::fromRgba(light_fill ? 0xFFB00000 : 0xFFFF6B6B);
    case TRowMark::CalibrationDue:
        return QColor::fromRgba(light_fill ? 0xFF0040C0 : 0xFF5CC8FF);
    case TRowMark::None:
        break;
    }
    return std::nullopt;
}
