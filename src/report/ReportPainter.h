#pragma once

#include <functional>

class QPagedPaintDevice;
struct TReport;

// Draws a report on paper or into a PDF: on every page a header with the
// product's name, the report's title, the day it was made and "Page N of M";
// the notes and the column headings; the rows, under the heading of their
// group where the report groups them. A group's heading is drawn again on a
// page its rows go on to.
//
// after_page is told each page drawn (pages done, pages in all); false from it
// stops the drawing. Returns false when stopped or the device takes no pages.
bool paint_report(const TReport &report, QPagedPaintDevice &device,
                  const std::function<bool(int done, int pages)> &after_page = {});
