#pragma once

#include <QString>

#include <memory>

class TCheckOutTable;
class TStoreStatement;
struct TLogNote;

// The lend log: one row per gage lent at a counter (when, which gage, its
// serial number, to whom and by whom), in the checked-out database beside
// the log of returns. The program only ever appends to it.
inline const QString lend_log_table = QStringLiteral("QuenbyLends");

// The table's columns as CREATE TABLE takes them, for SQLite or a server.
QString lend_log_columns(bool server);
// The index of one gage's lends by time (the history looks a return's lend
// up by it), made where missing; schema: the checked-out database's name on
// the connection that runs it (empty: its own database).
QString lend_log_index(const QString &schema);

// Appends lend rows through the log's writer, in the caller's transaction.
class TLendLog
{
public:
    explicit TLendLog(const TCheckOutTable &log);
    ~TLendLog();
    TLendLog(const TLendLog &) = delete;
    TLendLog &operator=(const TLendLog &) = delete;

    // note.held_by is the worker, note.user the operator.
    void Append(const TLogNote &note);

private:
    const TCheckOutTable &m_log;
    std::unique_ptr<TStoreStatement> m_insert; // prepared at the first row
};
