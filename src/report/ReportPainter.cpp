/*
 * Lays a report out into pages and draws them on a paged device. paint_report sets a 9-point font
 * on a painter and builds a TReportLayout, which measures the columns and splits the rows into
 * pages of lines. paint_report then draws each page in turn and calls after_page after each one.
 * The layout keeps the painter and report by reference, so both must outlive it.
 */
#include "ReportPainter.h"

#include "data/GageReport.h"

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace {

// Of each column, the widest texts among this many rows set its width:
// enough to see what the texts are like, few enough for 5,000 rows.
constexpr int measured_rows = 500;
// The text size in points, set on the painter before the layout measures anything, so every width
// and line height follows from it.
constexpr qreal text_points = 9;

// One line of a page: a group's heading, or a row.
struct TLine
{
    // True for a group's heading line, which shows the group of the row it stands above.
    bool heading;
    // Index into report.rows.
    size_t row;
};

class TReportLayout
{
public:
    // Needs the painter's font already set: the metrics are taken from it once and used for every
    // measurement and elision.
    TReportLayout(const TReport &report, QPainter &painter, const QRect &page)
        : m_report(report), m_painter(painter), m_page(page), m_metrics(painter.fontMetrics())
    {
        m_line = m_metrics.height() * 5 / 4;
        m_gap = m_metrics.horizontalAdvance(QStringLiteral("  "));
        for (int c = 0; c < int(report.columns.size()); ++c) {
            // The grouping column is left out of the rows because its value is shown in the
            // group's heading instead.
            if (c != report.group_column)
                m_shown.push_back(c);
        }
        // The columns must be fitted before paginate, and both need m_line and m_shown set first.
        fit_columns();
        paginate();
    }

    int pages() const { return int(m_pages.size()); }

    void draw(int index)
    {
        int y = draw_header(index);
        for (const TLine &line : m_pages[size_t(index)]) {
            if (line.heading)
                draw_heading(line.row, y);
            else
                draw_row(line.row, y);
            y += m_line;
        }
    }

private:
    // Lines under the page header: the notes on the first page, column headings on every page.
    int header_lines(int index) const { return 3 + (index == 0 ? int(m_report.notes.size()) : 0); }

    QString group_of(size_t row) const
    {
        return m_report.group_column < 0 ? QString()
                                         : m_report.rows[row].value(m_report.group_column);
    }

    void paginate()
    {
        const int room = m_page.height() / m_line;
        std::vector<TLine> page;
        // With 2 notes on the first page, 5 of its lines are used before any row.
        int used = header_lines(0);
        const auto next_page = [&] {
            m_pages.push_back(std::move(page));
            page.clear();
            // m_pages.size() is now the new page's index, so every page after the first starts
            // with 3 lines used.
            used = header_lines(int(m_pages.size()));
        };
        for (size_t row = 0; row < m_report.rows.size(); ++row) {
            const bool new_group =
                m_report.group_column >= 0 && (row == 0 || group_of(row) != group_of(row - 1));
            // A heading is never the last line of a page.
            if (used + (new_group ? 2 : 1) > room && !page.empty())
                next_page();
            // On a page that continues a group, an empty page gets that group's heading again.
            if (new_group || (page.empty() && m_report.group_column >= 0)) {
                page.push_back({true, row});
                ++used;
            }
            page.push_back({false, row});
            ++used;
        }
        // The last page is pushed even when empty, so a report with no rows still has one page
        // holding its header.
        m_pages.push_back(std::move(page));
    }

    void fit_columns()
    {
        std::vector<int> widths;
        // Only the first measured_rows rows are measured; longer texts in later rows are elided.
        const size_t rows = std::min(m_report.rows.size(), size_t(measured_rows));
        for (const int c : m_shown) {
            int width = m_metrics.horizontalAdvance(m_report.columns[c]);
            for (size_t r = 0; r < rows; ++r)
                width = std::max(width, m_metrics.horizontalAdvance(m_report.rows[r].value(c)));
            widths.push_back(width + m_gap);
        }
        // Too wide for the page: the widest give way.
        int total = 0;
        for (int width : widths)
            total += width;
        while (total > m_page.width()) {
            auto widest = std::max_element(widths.begin(), widths.end());
            // Each pass trims the widest column by the excess or a quarter of its width, whichever
            // is smaller. For a 1000 px page with widths 600, 300 and 200, it cuts 100 from the
            // 600.
            const int cut = std::max(1, std::min(total - m_page.width(), *widest / 4));
            *widest -= cut;
            total -= cut;
        }
        int x = m_page.left();
        for (int width : widths) {
            m_x.push_back(x);
            // Half the gap is the text's too: elision measures a little wider than advances add up.
            m_widths.push_back(width - m_gap / 2);
            x += width;
        }
    }

    void text(int x, int y, int width, const QString &text, int flags = Qt::AlignLeft)
    {
        // The text is elided to the cell width and centred within one line's height.
        m_painter.drawText(QRect(x, y, width, m_line), flags | Qt::AlignVCenter,
                           m_metrics.elidedText(text, Qt::ElideRight, width));
    }

    int draw_header(int index)
    {
        const int top = m_page.top();
        const int width = m_page.width();
        QFont bold = m_painter.font();
        bold.setBold(true);
        const QFont normal = m_painter.font();
        m_painter.setFont(bold);
        text(m_page.left(), top, width, QStringLiteral("Quenby: ") + m_report.title);
        m_painter.setFont(normal);
        // The date and page number are right-aligned on the title's own line.
        text(m_page.left(), top, width,
             QStringLiteral("%1    Page %2 of %3")
                 .arg(m_report.made.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                 .arg(index + 1)
                 .arg(pages()),
             Qt::AlignRight);
        int y = top + m_line;
        if (index == 0) {
            for (const QString &note : m_report.notes) {
                text(m_page.left(), y, width, note);
                y += m_line;
            }
        }
        y += m_line;
        m_painter.setFont(bold);
        for (size_t i = 0; i < m_shown.size(); ++i)
            text(m_x[i], y, m_widths[i], m_report.columns[m_shown[i]]);
        m_painter.setFont(normal);
        m_painter.drawLine(m_page.left(), y + m_line, m_page.right(), y + m_line);
        // Returns the y of the first body line, just below the rule under the column headings.
        return y + m_line;
    }

    void draw_heading(size_t row, int y)
    {
        QFont bold = m_painter.font();
        const QFont normal = bold;
        bold.setBold(true);
        m_painter.setFont(bold);
        const QString group = group_of(row);
        text(m_page.left(), y, m_page.width(),
             QStringLiteral("%1: %2").arg(m_report.columns[m_report.group_column],
                                          group.isEmpty() ? QStringLiteral("(no name)") : group));
        m_painter.setFont(normal);
    }

    void draw_row(size_t row, int y)
    {
        const QStringList &cells = m_report.rows[row];
        for (size_t i = 0; i < m_shown.size(); ++i)
            text(m_x[i], y, m_widths[i], cells.value(m_shown[i]));
    }

    const TReport &m_report;
    QPainter &m_painter;
    QRect m_page;
    QFontMetrics m_metrics;
    int m_line = 0;
    int m_gap = 0;
    std::vector<int> m_shown; // the columns drawn in each row
    std::vector<int> m_x, m_widths;
    std::vector<std::vector<TLine>> m_pages;
};

} // namespace

bool paint_report(const TReport &report, QPagedPaintDevice &device,
                  const std::function<bool(int done, int pages)> &after_page)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    QFont font = painter.font();
    font.setPointSizeF(text_points);
    painter.setFont(font);
    // The page is measured in device pixels, starting at the device's own origin.
    const QRect page(0, 0, device.width(), device.height());
    TReportLayout layout(report, painter, page);
    for (int index = 0; index < layout.pages(); ++index) {
        if (index > 0)
            device.newPage();
        layout.draw(index);
        // When after_page stops the drawing, the painter is ended so that the pages drawn so far
        // are finished.
        if (after_page && !after_page(index + 1, layout.pages())) {
            painter.end();
            return false;
        }
    }
    return painter.end();
}
