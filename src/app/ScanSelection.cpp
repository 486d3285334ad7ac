/*
 * Tracks which selected grid rows came in by scan, keyed by TGageKey in m_scanned, and turns
 * scanned codes into grid rows. ScanCode looks the code up with FindRow. When the list lacks it,
 * ScanCode asks the unfiltered table to word a notice; otherwise it calls Scan. Scan starts a
 * fresh selection whenever no selected row is still a scanned one. ScannedCount and CountText
 * compare m_scanned against the grid's current selection, so keys whose rows are no longer
 * selected do not count.
 */
#include "ScanSelection.h"

#include "GageGrid.h"
#include "data/DatabaseConnection.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QItemSelectionModel>

#include <algorithm>

TScanSelection::TScanSelection(TGageGrid *grid, QObject *owner) : QObject(owner), m_grid(grid) {}

bool TScanSelection::scanned(int row) const
{
    const std::optional<TGageKey> key = m_grid->GageKey(row);
    return key && m_scanned.contains(*key);
}

int TScanSelection::FindRow(const QString &code) const
{
    return FindRow(m_grid->model(), code);
}

int TScanSelection::FindRow(const QAbstractItemModel *model, const QString &code)
{
    // 0 is the not-found answer, which ScanCode tests as row < 1.
    if (!model)
        return 0;
    const int rows = model->rowCount();
    // Scanners read the serial number on the gage's label; a typed Gage_ID
    // is the other way in.
    for (int row = 0; row < rows; ++row) {
        // The stored serial is trimmed before the case-insensitive match; the code itself is not
        // trimmed.
        if (model->index(row, TGageTable::colGageSN)
                .data(TGageTable::StoredTextRole)
                .toString()
                .trimmed()
                .compare(code, Qt::CaseInsensitive) == 0)
            return TGageGrid::GridRow(row);
    }
    // A code that parses as a whole number is compared with a key made from that number, otherwise
    // with a key made from the text.
    bool whole = false;
    const qint64 number = code.toLongLong(&whole);
    for (int row = 0; row < rows; ++row) {
        const TGageKey key = TGageTable::key_of(model->index(row, 0).data(TGageTable::GageKeyRole));
        if (whole ? key == TGageKey(number) : key == TGageKey(code))
            return TGageGrid::GridRow(row);
    }
    return 0;
}

QString TScanSelection::ScanCode(const QString &code, const TUnlisted &unlisted)
{
    const int row = FindRow(code);
    if (row < 1) {
        // Not modal: the next scan goes on at once.
        QString notice = QStringLiteral("no gage has serial or id %1").arg(code);
        try {
            // The table itself, behind whatever filters the list.
            QAbstractItemModel *model = m_grid->model();
            while (auto *proxy = qobject_cast<QAbstractProxyModel *>(model))
                model = proxy->sourceModel();
            auto *table = qobject_cast<TGageTable *>(model);
            // FindGage searches the whole table, so a gage the list leaves out still gets a notice
            // worded from its serial and states.
            if (const auto found = table ? table->FindGage(code) : std::nullopt)
                notice = unlisted(found->serial, found->checked_out, found->active);
        } catch (const EDatabaseError &) {
            notice = QStringLiteral("no listed gage has serial or id %1").arg(code);
        }
        // The beep comes for every code that finds no listed row, whatever the notice says.
        QApplication::beep();
        return notice;
    }
    const int dropped = Scan(row);
    if (dropped == 0)
        return {};
    return QStringLiteral("New selection: %1 %2 selected before left out")
        .arg(dropped)
        .arg(dropped == 1 ? QStringLiteral("row") : QStringLiteral("rows"));
}

int TScanSelection::Scan(int row)
{
    int dropped = 0;
    // No selected row came by scan, so the sequence starts over: old keys and the selection are
    // dropped.
    if (ScannedCount() == 0) {
        m_scanned.clear();
        const QList<int> earlier = m_grid->SelectedRows();
        // Example: rows 2, 5 and 7 are selected and row 5 is scanned. dropped is 3 - 1 = 2, since
        // row 5 stays selected.
        dropped = int(earlier.size()) - int(earlier.contains(row));
        m_grid->clearSelection();
    }
    // A row without a key is still selected but can never count as scanned.
    if (const std::optional<TGageKey> key = m_grid->GageKey(row))
        m_scanned.insert(*key);
    m_grid->SelectRows({row});
    // The current column is kept, or 0 when no cell is current.
    const int column = std::max(m_grid->currentIndex().column(), 0);
    m_grid->SetFocusedCell(column, row);
    // scrollTo takes a model index, so the grid row is mapped back to its model row.
    m_grid->scrollTo(m_grid->model()->index(TGageGrid::ModelRow(row), column));
    return dropped;
}

void TScanSelection::Forget(const std::vector<qint64> &gage_ids)
{
    // Ids not in the sequence are simply ignored.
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
    // Only selected rows whose key is in m_scanned count. Stale keys are skipped without being
    // erased.
    if (m_scanned.empty() || !m_grid->model())
        return 0;
    const QList<int> rows = m_grid->SelectedRows();
    return int(std::count_if(rows.begin(), rows.end(), [this](int row) { return scanned(row); }));
}

QString TScanSelection::CountText() const
{
    const int selected = m_grid->SelectedRowCount();
    const int scanned = ScannedCount();
    // Example: 4 selected with 3 scanned gives the mixed form with 1 by hand.
    if (scanned == 0)
        return QStringLiteral("%1 selected").arg(selected);
    if (scanned == selected)
        return QStringLiteral("%1 scanned").arg(scanned);
    return QStringLiteral("%1 selected: %2 scanned, %3 by hand")
        .arg(selected)
        .arg(scanned)
        .arg(selected - scanned);
}
