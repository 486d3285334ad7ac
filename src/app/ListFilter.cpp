#include "ListFilter.h"

#include "data/GageTable.h"

TListFilter::TListFilter(QObject *parent) : QSortFilterProxyModel(parent)
{
    setObjectName(QStringLiteral("ListFilter"));
}

void TListFilter::SetText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;
    m_text = trimmed;
    invalidateRowsFilter();
}

void TListFilter::sort(int column, Qt::SortOrder order)
{
    if (sourceModel())
        sourceModel()->sort(column, order);
}

bool TListFilter::filterAcceptsRow(int source_row, const QModelIndex &source_parent) const
{
    if (m_text.isEmpty())
        return true;
    for (const int column : {TGageTable::colGageSN, TGageTable::colGageUser,
                             TGageTable::colGageDescription, TGageTable::colGageType}) {
        const QModelIndex cell = sourceModel()->index(source_row, column, source_parent);
        if (cell.data(TGageTable::StoredTextRole).toString().contains(m_text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
