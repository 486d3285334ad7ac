#pragma once

#include <QDate>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class TDatabaseConnection;
class TStoreStatement;

// The gage table gage by gage: the releases of a check-in, in the caller's
// transaction, and the look-up of one gage. Needs the connection, not the
// list's rows; its statements are prepared once and used for every gage.
class TGageRelease
{
public:
    // What a release found in the database as it is now.
    enum class TRelease
    {
        Released,
        AlreadyIn,    // in the crib: checked in elsewhere meanwhile
        Gone,         // no such gage any more
        OutOfService, // not active: never listed, left alone
        Duplicate,    // more than one row has the id: which one is meant is unknown
    };
    struct TReleased
    {
        TRelease result;
        QString serial;
        // Who had the gage and since when, as they were just before the release.
        QString holder;
        QVariant checked_out_date;
        // When it is due for calibration; null where nothing says.
        QDate calibration_due;
    };
    // A gage in the table, listed or not, as FindGage finds it.
    struct TFound
    {
        QString serial; // the code itself where the gage has none
        bool checked_out;
        bool active;
    };

    explicit TGageRelease(const TDatabaseConnection &connection);
    ~TGageRelease();
    TGageRelease(const TGageRelease &) = delete;
    TGageRelease &operator=(const TGageRelease &) = delete;

    // Gives the gage back to the crib: no holder, no longer checked out. Only
    // a gage that passes filter (the store's SQL; empty for all) in table as
    // it is now, on exactly one row, is released. The filter is asked for
    // once, when the statements are made.
    TReleased Release(const QString &table, const std::function<QString()> &filter, qint64 gage_id);
    // Where the store locks rows (PostgreSQL), takes the locks of the gages a
    // check-in will release, in Gage_ID order, so that stations releasing
    // overlapping gages wait for each other rather than deadlock.
    void LockForRelease(const QString &table, const std::vector<qint64> &gage_ids);
    // The gage whose serial number (any case) or Gage_ID the code is; empty
    // when there is none. Throws EDatabaseError.
    std::optional<TFound> FindGage(const QString &table, const QString &code);
    // Drops the prepared statements, which must go before their connection does.
    void Reset();

private:
    bool row_locks() const;
    bool ids_as_text_too(const QString &table) const;
    void bind_id(TStoreStatement &statement, int first, qint64 gage_id) const;
    void prepare(const QString &table, const QString &filter);

    const TDatabaseConnection &m_connection;
    std::unique_ptr<TStoreStatement> m_locate;
    std::unique_ptr<TStoreStatement> m_release;
    bool m_ids_as_text = false; // how m_locate and m_release match an id
    // Row locks, where the store has them: a statement per number of ids,
    // up to lock_batch at a time.
    static constexpr std::size_t lock_batch = 100;
    QSqlQuery &lock_statement(const QString &table, std::size_t count);
    std::map<std::size_t, QSqlQuery> m_locks;
};
