#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QSqlQuery;

class TDatabaseConnection;

// The gage table as the list shows it: the rows of GageMaster that pass the
// filter, ordered by Gage_ID, read into memory when the table opens.
class TGageTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Grid columns, in the order the list shows them.
    enum TColumn
    {
        colGageSN,
        colGageUser,
        colGageDescription,
        colGageType,
        colCheckedOutDate,
        colGage_ID,
        ColumnCount
    };

    explicit TGageTable(TDatabaseConnection *connection, QObject *owner = nullptr);
    ~TGageTable() override;

    QString TableName = QStringLiteral("GageMaster");
    QString IndexFieldNames = QStringLiteral("Gage_ID");

    // The filter expression and whether it applies.
    QString Filter;
    bool Filtered = false;

    void Open();
    void Close();
    bool Active() const { return m_active; }
    // Closes and reopens an open table; nothing while closed.
    void Refresh();
    int RecordCount() const { return int(m_rows.size()); }
    // Gives the gage back to the crib: no holder, no longer checked out. Only a
    // gage that passes the filter in the database as it is now is released;
    // false when there is none (deleted, or checked in elsewhere meanwhile).
    bool Release(int gage_id);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Name of the field a grid column shows.
    static QString field_name(int column);

private:
    // The rows' texts live in one UTF-8 buffer; a row keeps where each field
    // starts, so a large list costs little memory and loads without a string
    // object per cell. Cells become QStrings only when asked for.
    struct TRow
    {
        int gage_id; // for ordered look-ups; the cell shows the id as stored
        quint32 field_start[ColumnCount + 1];
    };
    struct TRows
    {
        std::vector<TRow> rows;
        std::vector<char> text; // plain bytes: appending stays an inline copy

        void append(int gage_id, const QByteArrayView (&fields)[ColumnCount]);
    };

    QString cell_text(const TRow &row, int column) const;
    void load_sqlite(void *handle, TRows &rows) const;
    void load_sql(TRows &rows) const;
    QString select_sql() const;
    QString filter_sql() const;
    void load();

    TDatabaseConnection *m_connection;
    std::vector<TRow> m_rows;
    std::vector<char> m_text;
    bool m_active = false;
    std::unique_ptr<QSqlQuery> m_release; // prepared once, used for every gage
};
