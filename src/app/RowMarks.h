#pragma once

#include <QColor>

#include <optional>

enum class TCellState;

// What a row of the list is marked for: out too long (the whole row's text),
// due for calibration (the serial number's text). Only the text takes the
// mark's colour, so the fills of focused and selected cells stay as they are;
// each mark has a light shade for the black fill and a dark one for the light
// fill of a focused or selected cell.
enum class TRowMark
{
    None,
    Overdue,
    CalibrationDue,
};

// The text colour of a cell with the mark in that state; none leaves it as it is.
std::optional<QColor> mark_colour(TRowMark mark, TCellState state);
