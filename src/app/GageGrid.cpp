#include "GageGrid.h"

#include <QCache>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QStaticText>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Room the delegate leaves around a cell's text, and the grid line.
constexpr int cell_padding = 12;
// The rows the design layout looks at, about those the list shows first:
// enough to see what the crib's texts are like, few enough to cost little at
// start-up; of each column only the longest few texts are measured, as
// shaping text is what costs.
constexpr int fit_sample_rows = 30;
constexpr int fit_measured_texts = 3;
constexpr int max_fit_width = 400;
constexpr int min_fit_width = 60;
// What the column that gives way first keeps before the others give way.
constexpr int first_give_way_width = 120;
// What a window 1024 pixels wide has for the columns, beside the scroll bar.
constexpr int fit_total_width = 960;
// Shaped cell texts kept: about three screenfuls of a large window.
constexpr int shaped_texts = 1024;

class TCellLayoutDelegate : public QStyledItemDelegate
{
public:
    explicit TCellLayoutDelegate(TGageGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        TCellState state = TCellState::Normal;
        if (index == m_grid->currentIndex())
            state = TCellState::Focused;
        else if (option.state & QStyle::State_Selected)
            state = TCellState::Selected;
        TCellLayout layout{option.palette.color(QPalette::Base),
                           option.palette.color(QPalette::Text)};
        if (m_grid->OnGetCellLayout)
            m_grid->OnGetCellLayout(index.column(), TGageGrid::GridRow(index.row()), layout, state);

        painter->save();
        painter->fillRect(option.rect, layout.Fill);
        if (m_grid->showGrid())
            draw_grid_lines(painter, option);
        painter->setPen(layout.FontColor);
        draw_text(painter, option, option.rect.adjusted(4, 0, -4, 0),
                  index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

private:
    // The cell's right and bottom grid lines, in the pixels the table leaves
    // beside its rect for them. Drawn as fills: the table draws its own lines
    // a pixel at a time, a tenth of what a repaint of the whole list costs.
    void draw_grid_lines(QPainter *painter, const QStyleOptionViewItem &option) const
    {
        const QColor colour = QColor::fromRgba(static_cast<QRgb>(
            m_grid->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, m_grid)));
        const QRect &cell = option.rect;
        const int x = option.direction == Qt::RightToLeft ? cell.left() - 1 : cell.right() + 1;
        painter->fillRect(QRect(x, cell.top(), 1, cell.height() + 1), colour);
        painter->fillRect(QRect(std::min(x, cell.left()), cell.bottom() + 1, cell.width() + 1, 1),
                          colour);
    }

    // Shaping is what a cell's paint costs: a text is shaped once, whole or
    // elided at its cell's width, and kept, as the columns repeat their texts
    // and every scan repaints the rows.
    void draw_text(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                   const QString &text) const
    {
        if (m_font != painter->font()) {
            m_shaped.clear();
            m_font = painter->font();
            m_line_height = QFontMetricsF(*m_font, painter->device()).height();
        }
        const auto elided = [&] {
            return option.fontMetrics.elidedText(text, Qt::ElideRight, rect.width());
        };
        // A text of several lines is drawn as drawText draws it.
        if (text.contains(QLatin1Char('\n'))) {
            painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, elided());
            return;
        }
        const QStaticText *shown = &shaped(text, -1, [&] { return text; });
        if (shown->size().width() > rect.width())
            shown = &shaped(text, rect.width(), elided);
        painter->drawStaticText(QPointF(rect.x(), rect.y() + (rect.height() - m_line_height) / 2),
                                *shown);
    }

    // The cell text as shown (whole: elided_at -1), shaped when first asked for.
    template <typename TShown>
    const QStaticText &shaped(const QString &text, int elided_at, TShown shown) const
    {
        const std::pair<QString, int> key(text, elided_at);
        if (const QStaticText *kept = m_shaped.object(key))
            return *kept;
        auto *made = new QStaticText(shown());
        made->setTextFormat(Qt::PlainText);
        made->prepare(QTransform(), *m_font);
        m_shaped.insert(key, made);
        return *made;
    }

    mutable QCache<std::pair<QString, int>, QStaticText> m_shaped{shaped_texts};
    mutable std::optional<QFont> m_font;
    mutable qreal m_line_height = 0;
    TGageGrid *m_grid;
};

// Captions measured in the weight they are drawn in. Qt's header measures
// every caption in bold, to leave room for a section it highlights; this one
// highlights none, and the bold face would be loaded at start-up for nothing
// but the measuring.
class TGridHeader : public QHeaderView
{
public:
    explicit TGridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        setObjectName(QStringLiteral("GridHeader"));
        setHighlightSections(false);
    }

protected:
    QSize sectionSizeFromContents(int logical) const override
    {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.section = logical;
        option.text = model()->headerData(logical, orientation(), Qt::DisplayRole).toString();
        // Room for the sort arrow, which any column can show.
        if (isSortIndicatorShown())
            option.sortIndicator = QStyleOptionHeader::SortDown;
        return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
    }
};

} // namespace

TGageGrid::TGageGrid(QWidget *parent) : QTableView(parent)
{
    setHorizontalHeader(new TGridHeader(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TCellLayoutDelegate(this));
    // Tab leaves the list for the next control.
    setTabKeyNavigation(false);
    QHeaderView *header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) {
                if (!m_keeping_sort)
                    sort_rows(column, order);
            });
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    setWordWrap(false);
    // The cells draw the grid's lines; the table keeps their pixels free.
    setGridStyle(Qt::NoPen);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::black);
    setPalette(colours);
}

int TGageGrid::FocusedRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? GridRow(current.row()) : 0;
}

void TGageGrid::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_fit_pending && this->model()->rowCount() > 0)
            fit_columns();
    });
}

void TGageGrid::paintEvent(QPaintEvent *event)
{
    ++m_paints;
    m_painting = true;
    const auto painted = qScopeGuard([this] { m_painting = false; });
    QTableView::paintEvent(event);
}

QItemSelectionModel::SelectionFlags TGageGrid::selectionCommand(const QModelIndex &index,
                                                                const QEvent *event) const
{
    if (event && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Space:
        case Qt::Key_Select:
            return QItemSelectionModel::Toggle | QItemSelectionModel::Rows;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (key->modifiers() & Qt::ShiftModifier)
                return QItemSelectionModel::Select | QItemSelectionModel::Rows;
            return QItemSelectionModel::NoUpdate;
        default:
            break;
        }
    }
    return QTableView::selectionCommand(index, event);
}

QList<int> TGageGrid::SelectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // Rows are selected whole; the ranges are read directly, as asking row by
    // row costs the square of the number of ranges.
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(GridRow(row));
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int TGageGrid::SelectedRowCount() const
{
    return int(SelectedRows().size());
}

std::optional<TGageKey> TGageGrid::GageKey(int row) const
{
    const QVariant key =
        model() ? model()->index(ModelRow(row), 0).data(TGageTable::GageKeyRole) : QVariant();
    return key.isValid() ? std::optional(TGageTable::key_of(key)) : std::nullopt;
}

std::optional<qint64> TGageGrid::GageId(int row) const
{
    const std::optional<TGageKey> key = GageKey(row);
    const qint64 *id = key ? std::get_if<qint64>(&*key) : nullptr;
    return id ? std::optional(*id) : std::nullopt;
}

QVariant TGageGrid::Cells(int col, int row) const
{
    if (!model())
        return {};
    if (row == 0)
        return model()->headerData(col, Qt::Horizontal);
    return model()->index(ModelRow(row), col).data(Qt::DisplayRole);
}

void TGageGrid::ClearRowSelect()
{
    clearSelection();
    if (selectionModel())
        selectionModel()->clearCurrentIndex();
}

void TGageGrid::SelectRows(const QList<int> &rows)
{
    if (!model() || !selectionModel() || rows.isEmpty())
        return;
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    // Adjacent rows make one range: fewer ranges, faster selection.
    const int last_column = model()->columnCount() - 1;
    QItemSelection selection;
    for (qsizetype i = 0; i < sorted.size();) {
        qsizetype j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] <= sorted[j] + 1)
            ++j;
        if (sorted[i] >= 1 && sorted[j] <= model()->rowCount())
            selection.append(QItemSelectionRange(model()->index(ModelRow(sorted[i]), 0),
                                                 model()->index(ModelRow(sorted[j]), last_column)));
        i = j + 1;
    }
    // The ranges are whole rows already: asked to widen them, the selection
    // model would merge them one by one, at a cost that grows as their square.
    selectionModel()->select(selection, QItemSelectionModel::Select);
}

void TGageGrid::SetFocusedCell(int col, int row)
{
    if (!selectionModel())
        return;
    // The rows stay where the operator scrolled them.
    const bool scroll = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(row > 0 ? model()->index(ModelRow(row), col) : QModelIndex(),
                                      QItemSelectionModel::NoUpdate);
    setAutoScroll(scroll);
}

void TGageGrid::sort_rows(int column, Qt::SortOrder order)
{
    if (!model())
        return;
    model()->sort(column, order);
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void TGageGrid::SetDesignLayout()
{
    // Until there are rows to measure; these fit a window 1024 pixels wide too.
    static constexpr int widths[] = {120, 150, 260, 120, 140, 90, 70};
    for (int col = 0; col < int(std::size(widths)); ++col)
        setColumnWidth(col, widths[col]);
    m_fit_pending = true;
    if (model() && model()->rowCount() > 0)
        fit_columns();
}

void TGageGrid::fit_columns()
{
    m_fit_pending = false;
    const QHeaderView *header = horizontalHeader();
    const int columns = model()->columnCount();
    const int rows = std::min(model()->rowCount(), fit_sample_rows);
    QList<int> widths;
    for (int col = 0; col < columns; ++col) {
        QStringList texts;
        for (int row = 0; row < rows; ++row)
            texts.append(model()->index(row, col).data(Qt::DisplayRole).toString());
        const qsizetype measured = std::min(texts.size(), qsizetype(fit_measured_texts));
        std::partial_sort(texts.begin(), texts.begin() + measured, texts.end(),
                          [](const QString &a, const QString &b) { return a.size() > b.size(); });
        int width = header->sectionSizeHint(col);
        for (qsizetype i = 0; i < measured; ++i)
            width = std::max(width, fontMetrics().horizontalAdvance(texts[i]) + cell_padding);
        widths.append(std::min(width, max_fit_width));
    }
    // The column that gives way first, then the widest of the first columns,
    // so that the last three (the date, the id, the days out) stay in sight.
    int excess = 0;
    for (int width : widths)
        excess += width;
    excess -= fit_total_width;
    if (m_gives_way >= 0 && m_gives_way < columns && excess > 0) {
        const int cut = std::min(excess, std::max(0, widths[m_gives_way] - first_give_way_width));
        widths[m_gives_way] -= cut;
        excess -= cut;
    }
    while (excess > 0 && columns > 3) {
        const auto widest = std::max_element(widths.begin(), widths.end() - 3);
        if (*widest <= min_fit_width)
            break;
        const int cut = std::min({excess, *widest - min_fit_width, std::max(1, *widest / 10)});
        *widest -= cut;
        excess -= cut;
    }
    for (int col = 0; col < columns; ++col)
        setColumnWidth(col, widths[col]);
}

QString TGageGrid::ColumnStates() const
{
    return QString::fromLatin1(horizontalHeader()->saveState().toBase64());
}

bool TGageGrid::SetColumnStates(const QString &states, bool keep_sort)
{
    if (states.isEmpty())
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(states.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    QHeaderView *header = horizontalHeader();
    const int column = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    m_keeping_sort = true;
    const bool restored = header->restoreState(*decoded);
    // A layout stored before the list could be sorted holds no sort.
    const bool stored_sort = restored && header->isSortIndicatorShown();
    if (keep_sort || !stored_sort)
        header->setSortIndicator(column, order);
    m_keeping_sort = false;
    // Older layouts had the last column fill the rest of the list.
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    if (!restored)
        return false;
    m_fit_pending = false;
    if (!keep_sort && stored_sort)
        sort_rows(header->sortIndicatorSection(), header->sortIndicatorOrder());
    return true;
}

void TGageGrid::ShowSort(int column, Qt::SortOrder order)
{
    m_keeping_sort = true;
    horizontalHeader()->setSortIndicator(column, order);
    m_keeping_sort = false;
}
