#pragma once

#include "HistoryQuery.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <utility>
#include <vector>

class QTextStream;
class EDatabaseError;

// The check-in log (Brenmoor) as the history shows it, newest first, read
// through a THistoryQuery. Rows are read a page at a time as they are asked
// for, so a log of any length opens at once.
class THistoryTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn
    {
        colCheckInTime,
        colGageID,
        colSerialNumber,
        colDescription,
        colType,
        colOperator,
        colWorker,
        colCheckedOutDate,
        colLentBy,
        colCalibrationDue,
        ColumnCount
    };
    static constexpr int page_size = 128;
    // A cell's whole text, dates in the files' form (file_date).
    static constexpr int StoredTextRole = Qt::UserRole;

    explicit THistoryTable(QObject *owner = nullptr);
    ~THistoryTable() override;

    // Opens both databases (one connection where they are one store) and
    // checks the tables. Throws EDatabaseError; nothing stays open then.
    void Open(const QString &gages_database, const QString &checked_database);
    void Close();
    bool Active() const { return m_active; }
    // The (gages, checked-out) databases it was opened on.
    std::pair<QString, QString> Databases() const { return m_databases; }

    // Shows the returns that pass, newest first. Only the first page is read:
    // when it is full, the table holds its rows until CountRows has counted
    // the others, which the window asks for once the first rows are painted.
    // Throws EDatabaseError, and shows nothing then.
    void SetFilter(const THistoryFilter &filter);
    const THistoryFilter &Filter() const { return m_filter; }
    // Returns of a check-in whose log rows could not be written when the
    // table was last opened or read (TOutbox::FinishForReader); empty when none wait.
    QString PendingNotice() const { return m_query.PendingNotice(); }
    // Reads again with the same filter.
    void Refresh() { SetFilter(m_filter); }
    // How many returns pass; -1 until counted.
    qint64 Count() const { return m_count; }
    // Counts the returns that pass, once per filter, and makes room for them
    // all. Throws EDatabaseError.
    void CountRows();
    // Pages read from the database since the filter was set.
    int PagesRead() const { return m_pages_read; }

    // Every return that passes as CSV (THistoryQuery::WriteCsv); nothing while closed.
    qint64 WriteCsv(const THistoryFilter &filter, Qt::SortOrder order, QTextStream &out) const;

    static QString column_title(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    void CountChanged(qint64 count);
    // A read for rows being shown failed; they stay empty until the next
    // SetFilter or Refresh. foreseen: the text is the program's own words.
    void ReadFailed(const QString &title, const QString &text, bool foreseen);

private:
    std::vector<THistoryRecord> read_page(qint64 page) const;
    const THistoryRecord *record(int row) const;
    void report(const EDatabaseError &error) const;

    THistoryQuery m_query;
    std::pair<QString, QString> m_databases;
    bool m_active = false;

    THistoryFilter m_filter;
    int m_rows = 0;
    qint64 m_count = -1;
    mutable std::map<qint64, std::vector<THistoryRecord>> m_pages;
    mutable THistoryDescriptions m_descriptions;
    mutable int m_pages_read = 0;
};
