#include "GageGrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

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
            m_grid->OnGetCellLayout(index.column(), index.row() + 1, layout, state);

        painter->save();
        painter->fillRect(option.rect, layout.Fill);
        painter->setPen(layout.FontColor);
        const QRect text_rect = option.rect.adjusted(4, 0, -4, 0);
        const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideRight, text_rect.width());
        painter->drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft, text);
        painter->restore();
    }

private:
    TGageGrid *m_grid;
};

} // namespace

TGageGrid::TGageGrid(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TCellLayoutDelegate(this));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    setWordWrap(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::black);
    setPalette(colours);
}

int TGageGrid::FocusedRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

QList<int> TGageGrid::SelectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.append(index.row() + 1);
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TGageGrid::SelectedRowCount() const
{
    return selectionModel() ? int(selectionModel()->selectedRows().size()) : 0;
}

int TGageGrid::SelectedRow(int i) const
{
    return SelectedRows().value(i, -1);
}

QVariant TGageGrid::Cells(int col, int row) const
{
    if (!model())
        return {};
    if (row == 0)
        return model()->headerData(col, Qt::Horizontal);
    return model()->index(row - 1, col).data(Qt::DisplayRole);
}

void TGageGrid::ClearRowSelect()
{
    clearSelection();
    if (selectionModel())
        selectionModel()->clearCurrentIndex();
}

void TGageGrid::SetDesignLayout()
{
    static constexpr int widths[] = {140, 170, 300, 140, 170, 90};
    for (int col = 0; col < int(std::size(widths)); ++col)
        setColumnWidth(col, widths[col]);
}

QString TGageGrid::ColumnStates() const
{
    return QString::fromLatin1(horizontalHeader()->saveState().toBase64());
}

void TGageGrid::SetColumnStates(const QString &states)
{
    if (states.isEmpty())
        return;
    const auto decoded =
        QByteArray::fromBase64Encoding(states.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded)
        horizontalHeader()->restoreState(*decoded);
}
