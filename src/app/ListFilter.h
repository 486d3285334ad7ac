#pragma once

#include <QAbstractProxyModel>
#include <QList>
#include <QPersistentModelIndex>

#include <vector>

// The list as the filter box narrows it: the rows whose serial number,
// worker, description or type holds the text, in any case. The rows keep the
// order the gage table gives them; sorting asks the table.
//
// A flat proxy of its own rather than QSortFilterProxyModel, which keeps two
// row maps the size of the list and walks every row at each reset even when
// nothing is typed: while the box is empty this passes the table's rows and
// signals straight through and holds nothing per row; narrowed, it holds the
// shown rows of the table, one number each.
class TListFilter : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit TListFilter(QObject *parent = nullptr);

    void SetText(const QString &text);
    QString Text() const { return m_text; }
    bool Narrowed() const { return !m_text.isEmpty(); }

    void setSourceModel(QAbstractItemModel *source) override;
    QModelIndex mapToSource(const QModelIndex &proxy) const override;
    QModelIndex mapFromSource(const QModelIndex &source) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    bool accepts(int source_row) const;
    // The rows of the table from first to last that the text lets through.
    std::vector<int> accepted(int first, int last) const;
    // All the table's rows the text lets through; none while the box is empty.
    std::vector<int> shown_rows() const;
    int source_row(int row) const { return Narrowed() ? m_rows[size_t(row)] : row; }
    // Where the shown rows at or after the table's row start.
    qsizetype first_shown_at(int source_row) const;
    // Changes which rows are shown as one change of layout: the selection and
    // the focused cell stay on their gages where these are still shown.
    template <typename TChange> void relayout(TChange change);

    void source_rows_inserted(int first, int last);
    void source_rows_about_to_be_removed(int first, int last);
    void source_rows_removed(int first, int last);
    void source_data_changed(const QModelIndex &top_left, const QModelIndex &bottom_right,
                             const QList<int> &roles);
    void source_layout_about_to_be_changed(QAbstractItemModel::LayoutChangeHint hint);
    void source_layout_changed(QAbstractItemModel::LayoutChangeHint hint);
    void source_reset();

    QString m_text;
    // Narrowed: the rows of the table shown, in the table's order.
    std::vector<int> m_rows;
    // Narrowed, while the table takes rows away: whether some are shown.
    bool m_removing_shown = false;
    // While the table's rows change their order: the proxy's persistent
    // indexes and the table's cells they stand for.
    QModelIndexList m_layout_from;
    QList<QPersistentModelIndex> m_layout_source;
    QList<QMetaObject::Connection> m_source_connections;
};
