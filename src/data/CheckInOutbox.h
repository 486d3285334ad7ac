#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

class TCheckOutTable;
class TDatabaseConnection;

// One row the log is to get, as the gages database notes it until the log
// holds it. Times carry the offset from UTC of the station that checked in,
// so that any station writes the same row.
struct TLogNote
{
    QString unit; // the own id of the check-in (the unit of work) it belongs to
    int seq = 0;  // its place in the unit
    QString kind; // which row it is: return_note or lend_note
    qint64 gage_id = 0;
    QDateTime time;
    QString user;
    QString serial;
    QString held_by;            // who had the gage (null: not known); of a lend, the worker
    QDateTime checked_out_date; // invalid: not known
};

// A returned gage: its row of Brenmoor.
inline const QString return_note = QStringLiteral("return");
// A lent gage: its row of the lend log (LendLog.h).
inline const QString lend_note = QStringLiteral("lend");

// The outbox of the log: where a release and its log row cannot share one
// transaction, the gages database notes the rows in the transaction of the
// releases (QuenbyOutbox), and the log is given them afterwards, each unit
// once: the checked-out database gets a unit's rows and a mark of its id
// (QuenbyLogged) in one transaction. Anyone may give the log a noted unit
// again; a marked one is not appended twice, and the log's rows are never
// removed. A unit's notes go once the log has its rows; its mark stays a day
// longer, so that a station that lost its connection can still ask by the id.
class TOutbox
{
public:
    // gages: the connection of the gages database; log: the log table, written
    // through its writer (which is gages itself where both share a transaction).
    TOutbox(const TDatabaseConnection &gages, TCheckOutTable &log);

    // Makes the notes and marks tables and the lend log where they are
    // missing, each in a transaction of its own.
    void Create() const;
    // Notes the rows in the caller's transaction on the gages connection.
    void Note(const std::vector<TLogNote> &notes) const;
    // Appends the rows of each unit of the notes that the log lacks, and
    // marks the unit, in the caller's transaction on the log's writer (notes
    // in unit order). serialize: first takes the lock that keeps two stations
    // from giving the log one unit at once.
    void Append(const std::vector<TLogNote> &notes, bool serialize) const;
    // Whether the gages database notes the unit, and whether the log has rows of it.
    bool Noted(const QString &unit) const;
    bool Logged(const QString &unit) const;
    // Removes the unit's notes, once the log has its rows, and prunes the
    // marks; a failure leaves them for the next station.
    void Forget(const QString &unit, const QDateTime &now) const;
    // Removes the marks older than a day of units that are noted no more.
    // The caller holds the gages database's write lock; where both tables
    // share one connection, this is part of its transaction.
    void Prune(const QDateTime &now) const;

    // Gives the log the rows of every note, under the gages database's write
    // lock, and removes the notes; returns how many notes there were. Throws
    // EDatabaseError, and nothing is lost then.
    int FinishPending() const;
    // Notes still waiting for the log; 0 without the table.
    int PendingCount() const;
    // For a reader: finishes what is pending; where that fails for a
    // foreseen cause (no write access, say), says how many returns wait, and
    // why. Empty when nothing waits.
    QString FinishForReader() const;

    // The same for a reader that has only the gages database open: the
    // checked-out database (a setting) is opened on a connection of its own,
    // and only when notes wait; where it cannot be, the notice says why.
    static QString FinishForReader(TDatabaseConnection &gages, const QString &checked_database);

private:
    bool one_connection() const;
    QString logged_table() const;
    std::vector<TLogNote> read_notes() const;
    void lock_outbox() const;

    const TDatabaseConnection &m_gages;
    TCheckOutTable &m_log;
};
