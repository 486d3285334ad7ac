#include "ScanSelection.h"

#include "GageGrid.h"

#include <QItemSelectionModel>

#include <algorithm>

TScanSelection::TScanSelection(TGageGrid *grid, QObject *owner) : QObject(owner), m_grid(grid) {}

bool TScanSelection::scanned(int row) const
{
    const std::optional<TGageKey> key = m_grid->GageKey(row);
    return key && m_scanned.contains(*key);
}

int TScanSelection::Scan(int row)
{
    int dropped = 0;
    if (ScannedCount() == 0) {
        m_scanned.clear();
        const QList<int> earlier = m_grid->SelectedRows();
        dropped = int(earlier.size()) - int(earlier.contains(row));
        m_grid->clearSelection();
    }
    if (const std::optional<TGageKey> key = m_grid->GageKey(row))
        m_scanned.insert(*key);
    m_grid->SelectRows({row});
    const int column = std::max(m_grid->currentIndex().column(), 0);
    m_grid->SetFocusedCell(column, row);
    m_grid->scrollTo(m_grid->model()->index(TGageGrid::ModelRow(row), column));
    return dropped;
}

void TScanSelection::Forget(const std::vector<qint64> &gage_ids)
{
    for (const qint64 id : gage_ids)
        m_scanned.erase(id);
}

void TScanSelection::Clear()
{
    m_scanned.clear();
    m_grid->clearSelection();
}

int TScanSelection::ScannedCount() const
{
    if (m_scanned.empty() || !m_grid->model())
        return 0;
    const QList<int> rows = m_grid->SelectedRows();
    return int(std::count_if(rows.begin(), rows.end(), [this](int row) { return scanned(row); }));
}

QString TScanSelection::CountText() const
{
    const int selected = m_grid->SelectedRowCount();
    const int scanned = ScannedCount();
    if (scanned == 0)
        return QStringLiteral("%1 selected").arg(selected);
    if (scanned == selected)
        return QStringLiteral("%1 scanned").arg(scanned);
    return QStringLiteral("%1 selected: %2 scanned, %3 by hand")
        .arg(selected)
        .arg(scanned)
        .arg(selected - scanned);
}
