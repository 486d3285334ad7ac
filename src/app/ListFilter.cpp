/*
 * Keeps a flat map of rows over a table model for the filter box. With no text, each row and
 * signal passes one to one and m_rows stays empty. With text, m_rows lists the accepted source
 * rows in ascending order. Each insert, removal, data change and layout change in the source
 * updates that list and sends the matching proxy signal. first_shown_at, a binary search in
 * m_rows, turns a source row into the proxy row where it stands or would stand. Moves of rows and
 * any change of columns reset the proxy.
 */
#include "ListFilter.h"

#include "data/GageTable.h"

#include <algorithm>
#include <utility>

TListFilter::TListFilter(QObject *parent) : QAbstractProxyModel(parent)
{
    setObjectName(QStringLiteral("ListFilter"));
}

void TListFilter::setSourceModel(QAbstractItemModel *source)
{
    // The swap is one reset, and the old connections are cut before the new source is set, so no
    // signal from the old model reaches this proxy afterwards.
    beginResetModel();
    for (const QMetaObject::Connection &connection : std::as_const(m_source_connections))
        disconnect(connection);
    m_source_connections.clear();
    QAbstractProxyModel::setSourceModel(source);
    m_rows = shown_rows();
    if (source) {
        using M = QAbstractItemModel;
        m_source_connections = {
            connect(source, &M::modelAboutToBeReset, this, &TListFilter::beginResetModel),
            connect(source, &M::modelReset, this, &TListFilter::source_reset),
            connect(source, &M::rowsAboutToBeInserted, this,
                    [this](const QModelIndex &, int first, int last) {
                        // When narrowed, the insertion begins only in source_rows_inserted, once
                        // it is known which new rows pass.
                        if (!Narrowed())
                            beginInsertRows({}, first, last);
                    }),
            connect(source, &M::rowsInserted, this,
                    [this](const QModelIndex &, int first, int last) {
                        source_rows_inserted(first, last);
                    }),
            connect(source, &M::rowsAboutToBeRemoved, this,
                    [this](const QModelIndex &, int first, int last) {
                        source_rows_about_to_be_removed(first, last);
                    }),
            connect(source, &M::rowsRemoved, this,
                    [this](const QModelIndex &, int first, int last) {
                        source_rows_removed(first, last);
                    }),
            connect(source, &M::dataChanged, this, &TListFilter::source_data_changed),
            connect(source, &M::headerDataChanged, this,
                    [this](Qt::Orientation orientation, int first, int last) {
                        // A narrowed change to vertical headers has no single proxy range, so it
                        // is widened to all shown rows.
                        if (orientation == Qt::Horizontal || !Narrowed())
                            emit headerDataChanged(orientation, first, last);
                        else if (rowCount() > 0)
                            emit headerDataChanged(orientation, 0, rowCount() - 1);
                    }),
            connect(source, &M::layoutAboutToBeChanged, this,
                    [this](const QList<QPersistentModelIndex> &, M::LayoutChangeHint hint) {
                        source_layout_about_to_be_changed(hint);
                    }),
            connect(source, &M::layoutChanged, this,
                    [this](const QList<QPersistentModelIndex> &, M::LayoutChangeHint hint) {
                        source_layout_changed(hint);
                    }),
            // The gage table neither moves rows nor changes its columns; should
            // a model do so, the list starts over.
            connect(source, &M::rowsAboutToBeMoved, this, &TListFilter::beginResetModel),
            connect(source, &M::rowsMoved, this, &TListFilter::source_reset),
            connect(source, &M::columnsAboutToBeInserted, this, &TListFilter::beginResetModel),
            connect(source, &M::columnsInserted, this, &TListFilter::source_reset),
            connect(source, &M::columnsAboutToBeRemoved, this, &TListFilter::beginResetModel),
            connect(source, &M::columnsRemoved, this, &TListFilter::source_reset),
            connect(source, &M::columnsAboutToBeMoved, this, &TListFilter::beginResetModel),
            connect(source, &M::columnsMoved, this, &TListFilter::source_reset),
        };
    }
    endResetModel();
}

template <typename TChange> void TListFilter::relayout(TChange change)
{
    // Each persistent proxy index is turned into its source row under the old map; after the
    // change, those rows are mapped back through the new m_rows, so a row no longer shown gets an
    // invalid index and drops out of selections.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    std::vector<int> sources;
    sources.reserve(size_t(from.size()));
    for (const QModelIndex &index : from)
        sources.push_back(source_row(index.row()));
    change();
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i)
        to.append(mapFromSource(sourceModel()->index(sources[size_t(i)], from[i].column())));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TListFilter::SetText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Trimmed text equal to the current text changes nothing and sends no layout change.
    if (trimmed == m_text)
        return;
    // A text that holds the one before lets through only rows that one did,
    // so that typing on looks at fewer rows with each key.
    const bool within = Narrowed() && trimmed.contains(m_text, Qt::CaseInsensitive);
    relayout([&] {
        // m_text changes inside the lambda, after relayout has read the persistent rows under the
        // old map.
        m_text = trimmed;
        if (within)
            std::erase_if(m_rows, [this](int row) { return !accepts(row); });
        else
            m_rows = shown_rows();
    });
}

bool TListFilter::accepts(int source_row) const
{
    // Searches four columns by their stored text rather than the displayed text, ignoring case;
    // the first column that holds the text ends the search.
    for (const int column : {TGageTable::colGageSN, TGageTable::colGageUser,
                             TGageTable::colGageDescription, TGageTable::colGageType}) {
        const QModelIndex cell = sourceModel()->index(source_row, column);
        if (cell.data(TGageTable::StoredTextRole).toString().contains(m_text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::vector<int> TListFilter::accepted(int first, int last) const
{
    std::vector<int> rows;
    for (int row = first; row <= last; ++row) {
        if (accepts(row))
            rows.push_back(row);
    }
    return rows;
}

std::vector<int> TListFilter::shown_rows() const
{
    if (!Narrowed() || !sourceModel())
        return {};
    // A table of 0 rows gives accepted(0, -1), which is an empty list.
    return accepted(0, sourceModel()->rowCount() - 1);
}

qsizetype TListFilter::first_shown_at(int source_row) const
{
    // m_rows is ascending, so this gives the index of the first shown row at or after source_row:
    // with {2, 5, 9}, row 5 gives 1, row 6 gives 2 and row 10 gives 3.
    return std::lower_bound(m_rows.begin(), m_rows.end(), source_row) - m_rows.begin();
}

QModelIndex TListFilter::mapToSource(const QModelIndex &proxy) const
{
    if (!sourceModel() || !proxy.isValid() || proxy.model() != this)
        return {};
    return sourceModel()->index(source_row(proxy.row()), proxy.column());
}

QModelIndex TListFilter::mapFromSource(const QModelIndex &source) const
{
    if (!source.isValid() || source.model() != sourceModel())
        return {};
    if (!Narrowed())
        return index(source.row(), source.column());
    const qsizetype row = first_shown_at(source.row());
    // A source row missing from m_rows has no proxy row: with {2, 5, 9}, row 6 finds index 2,
    // where 9 stands, so it maps to an invalid index.
    if (row == qsizetype(m_rows.size()) || m_rows[size_t(row)] != source.row())
        return {};
    return index(int(row), source.column());
}

QModelIndex TListFilter::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex bounds the row by rowCount, so no index is made past the end of m_rows.
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex TListFilter::parent(const QModelIndex &) const
{
    return {};
}

int TListFilter::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    return Narrowed() ? int(m_rows.size()) : sourceModel()->rowCount();
}

int TListFilter::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

bool TListFilter::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0 && columnCount(parent) > 0;
}

QVariant TListFilter::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel())
        return {};
    if (orientation == Qt::Vertical) {
        // Vertical sections are proxy rows, so each one is turned into its source row before the
        // source is asked.
        if (section < 0 || section >= rowCount())
            return {};
        section = source_row(section);
    }
    return sourceModel()->headerData(section, orientation, role);
}

void TListFilter::sort(int column, Qt::SortOrder order)
{
    // Sorting is left to the source; the signals it sends as it sorts reach this proxy like any
    // other change.
    if (sourceModel())
        sourceModel()->sort(column, order);
}

void TListFilter::source_reset()
{
    // m_rows is rebuilt before the reset that began on the source's about-to signal ends, so views
    // read the new rows.
    m_rows = shown_rows();
    endResetModel();
}

void TListFilter::source_rows_inserted(int first, int last)
{
    if (!Narrowed()) {
        endInsertRows();
        return;
    }
    // The shown rows below move down first, so that the rows shown stand for
    // the same gages before the new ones come in.
    const qsizetype at = first_shown_at(first);
    const int count = last - first + 1;
    for (auto row = m_rows.begin() + at; row != m_rows.end(); ++row)
        *row += count;
    const std::vector<int> rows = accepted(first, last);
    // When no new row passes, only the shifted numbers change; no insert was begun, so none is
    // ended.
    if (rows.empty())
        return;
    beginInsertRows({}, int(at), int(at) + int(rows.size()) - 1);
    m_rows.insert(m_rows.begin() + at, rows.begin(), rows.end());
    endInsertRows();
}

void TListFilter::source_rows_about_to_be_removed(int first, int last)
{
    if (!Narrowed()) {
        beginRemoveRows({}, first, last);
        return;
    }
    // With {2, 5, 9} and rows 4 to 6 about to go, from is 1 and to is 2, so proxy row 1 is
    // announced. If no shown row is among them, nothing is begun, and m_removing_shown records
    // that for source_rows_removed.
    const qsizetype from = first_shown_at(first);
    const qsizetype to = first_shown_at(last + 1);
    m_removing_shown = from < to;
    if (m_removing_shown)
        beginRemoveRows({}, int(from), int(to) - 1);
}

void TListFilter::source_rows_removed(int first, int last)
{
    if (!Narrowed()) {
        endRemoveRows();
        return;
    }
    const auto from = m_rows.begin() + first_shown_at(first);
    const auto to = m_rows.begin() + first_shown_at(last + 1);
    const int count = last - first + 1;
    // Rows after the removed range are lowered before the erase, so from and to stay valid; in the
    // example, 9 becomes 6 and {2, 6} remains.
    for (auto row = to; row != m_rows.end(); ++row)
        *row -= count;
    m_rows.erase(from, to);
    if (std::exchange(m_removing_shown, false))
        endRemoveRows();
}

void TListFilter::source_data_changed(const QModelIndex &top_left, const QModelIndex &bottom_right,
                                      const QList<int> &roles)
{
    const int first = top_left.row();
    const int last = bottom_right.row();
    if (Narrowed()) {
        // A changed text may let a row through or hold it back now.
        const std::vector<int> rows = accepted(first, last);
        const auto from = m_rows.begin() + first_shown_at(first);
        const auto to = m_rows.begin() + first_shown_at(last + 1);
        if (!std::equal(from, to, rows.begin(), rows.end())) {
            relayout([&] {
                const auto at = m_rows.erase(from, to);
                m_rows.insert(at, rows.begin(), rows.end());
            });
        }
    }
    // What is shown of the changed rows, from the first to the last of them.
    const QModelIndex top =
        index(int(Narrowed() ? first_shown_at(first) : first), top_left.column());
    const QModelIndex bottom =
        index(int(Narrowed() ? first_shown_at(last + 1) - 1 : last), bottom_right.column());
    if (top.isValid() && bottom.isValid() && top.row() <= bottom.row())
        emit dataChanged(top, bottom, roles);
}

void TListFilter::source_layout_about_to_be_changed(QAbstractItemModel::LayoutChangeHint hint)
{
    emit layoutAboutToBeChanged({}, hint);
    // Each persistent proxy index is saved with its source cell as a QPersistentModelIndex, which
    // the source moves along with its rows during the change.
    m_layout_from = persistentIndexList();
    m_layout_source.clear();
    m_layout_source.reserve(m_layout_from.size());
    for (const QModelIndex &index : std::as_const(m_layout_from))
        m_layout_source.append(mapToSource(index));
}

void TListFilter::source_layout_changed(QAbstractItemModel::LayoutChangeHint hint)
{
    // The same gages pass; where they stand now, only a walk of the table tells.
    m_rows = shown_rows();
    // Each saved source cell, now at its new row, is mapped back, so selections follow their
    // gages; when the list is not narrowed, the mapping is direct.
    QModelIndexList to;
    to.reserve(m_layout_source.size());
    for (const QPersistentModelIndex &source : std::as_const(m_layout_source))
        to.append(mapFromSource(source));
    changePersistentIndexList(m_layout_from, to);
    m_layout_from.clear();
    m_layout_source.clear();
    emit layoutChanged({}, hint);
}
