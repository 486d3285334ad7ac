#pragma once

#include <QSortFilterProxyModel>

// The list as the filter box narrows it: the rows whose serial number,
// worker, description or type holds the text, in any case. The rows keep the
// order the gage table gives them; sorting asks the table.
class TListFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TListFilter(QObject *parent = nullptr);

    void SetText(const QString &text);
    QString Text() const { return m_text; }
    bool Narrowed() const { return !m_text.isEmpty(); }

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex &source_parent) const override;

private:
    QString m_text;
};
