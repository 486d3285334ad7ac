#include "CheckInOutbox.h"

#include "CheckOutTable.h"
#include "DatabaseConnection.h"
#include "LendLog.h"
#include "StoreDetection.h"
#include "StoreQuery.h"
#include "WriteTransaction.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <set>

namespace {

const QString outbox_table = QStringLiteral("QuenbyOutbox");
const QString logged_name = QStringLiteral("QuenbyLogged");

// Times in the notes: UTC as ISO text, and apart from it the station's
// offset, which gives back the time as that station's clock showed it.
QString utc_text(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

QDateTime from_utc_text(const QVariant &text, const QVariant &offset)
{
    if (text.isNull())
        return {};
    QDateTime time = QDateTime::fromString(text.toString(), Qt::ISODate);
    if (!time.isValid())
        return {};
    return time.toOffsetFromUtc(offset.toInt());
}

QVariant nullable(const QString &text)
{
    return text.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

bool on_server(const TDatabaseConnection &connection)
{
    return connection.db().driverName() == QLatin1String("QPSQL");
}

// A table made where it is missing, through writer as it names it; own is
// the database's own connection. Two stations may make it at once: a server
// then refuses one, which finds it made.
void create_table(const TDatabaseConnection &writer, const QString &name,
                  const TDatabaseConnection &own, const QString &table, const QString &columns,
                  const QString &index = {})
{
    if (own.TableSeen(table))
        return;
    QSqlQuery create(writer.db());
    if (!create.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + name + QStringLiteral(" (") +
                     columns + QLatin1Char(')')) &&
        !own.HasTable(table))
        throw own.error(create.lastError());
    // Without its index the table works, only slower.
    if (!index.isEmpty())
        QSqlQuery(writer.db()).exec(index);
}

// Kinds of rows this program writes; a unit with another is left whole.
bool known_kind(const TLogNote &note)
{
    return note.kind == return_note || note.kind == lend_note;
}

// Whether the table of the database that connection opened holds a row of
// the unit, read on a fresh connection of its own.
bool holds_unit(const TDatabaseConnection &connection, const QString &table, const QString &unit)
{
    static int serial = 0;
    TDatabaseConnection fresh(QStringLiteral("OutboxProbe%1").arg(++serial), connection.Role());
    fresh.Database = connection.Database;
    fresh.Open();
    if (!fresh.HasTable(table))
        return false;
    QSqlQuery found = prepare_query(fresh, QStringLiteral("SELECT 1 FROM ") + table +
                                               QStringLiteral(" WHERE UnitID = ?"));
    found.addBindValue(unit);
    run_query(fresh, found);
    const bool held = found.next();
    found.finish();
    return held;
}

QString waiting_notice(int waiting, const EDatabaseError &why)
{
    return QStringLiteral("%1 returned gages are checked in, but their rows are not in the log "
                          "yet: %2 The next station that can write puts them there.")
        .arg(waiting)
        .arg(why.text());
}

} // namespace

TOutbox::TOutbox(const TDatabaseConnection &gages, TCheckOutTable &log) : m_gages(gages), m_log(log)
{
}

bool TOutbox::one_connection() const
{
    return m_log.Writer() == &m_gages;
}

QString TOutbox::logged_table() const
{
    return m_log.InLogDatabase(logged_name);
}

void TOutbox::Create() const
{
    create_table(m_gages, outbox_table, m_gages, outbox_table,
                 QStringLiteral("UnitID VARCHAR(40) NOT NULL, Seq INTEGER NOT NULL, Kind "
                                "VARCHAR(16) NOT NULL, GageID BIGINT NOT NULL, EventTime "
                                "VARCHAR(32) NOT NULL, EventOffset INTEGER NOT NULL, GageUser "
                                "VARCHAR(255) NOT NULL, SerialNumber TEXT, HeldBy TEXT, "
                                "CheckedOutDate VARCHAR(32), CheckedOutOffset INTEGER, PRIMARY "
                                "KEY (UnitID, Seq)"));
    create_table(*m_log.Writer(), logged_table(), *m_log.Connection(), logged_name,
                 QStringLiteral("UnitID VARCHAR(40) NOT NULL PRIMARY KEY, LoggedAt VARCHAR(32) "
                                "NOT NULL"));
    // A log that cannot take the lend log (an Access file) still takes
    // returns; a lend there fails at its row, and nothing of it is stored.
    try {
        create_table(*m_log.Writer(), m_log.InLogDatabase(lend_log_table), *m_log.Connection(),
                     lend_log_table, lend_log_columns(on_server(*m_log.Connection())),
                     lend_log_index(m_log.Schema()));
    } catch (const EDatabaseError &) {
    }
}

void TOutbox::Note(const std::vector<TLogNote> &notes) const
{
    if (notes.empty())
        return;
    QSqlQuery insert = prepare_query(
        m_gages, QStringLiteral("INSERT INTO ") + outbox_table +
                     QStringLiteral(" (UnitID, Seq, Kind, GageID, EventTime, EventOffset, "
                                    "GageUser, SerialNumber, HeldBy, CheckedOutDate, "
                                    "CheckedOutOffset) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const TLogNote &note : notes) {
        insert.bindValue(0, note.unit);
        insert.bindValue(1, note.seq);
        insert.bindValue(2, note.kind);
        insert.bindValue(3, note.gage_id);
        insert.bindValue(4, utc_text(note.time));
        insert.bindValue(5, note.time.offsetFromUtc());
        insert.bindValue(6, note.user);
        insert.bindValue(7, note.serial);
        insert.bindValue(8, nullable(note.held_by));
        const bool dated = note.checked_out_date.isValid();
        insert.bindValue(9, dated ? QVariant(utc_text(note.checked_out_date))
                                  : QVariant(QMetaType::fromType<QString>()));
        insert.bindValue(10, dated ? QVariant(note.checked_out_date.offsetFromUtc())
                                   : QVariant(QMetaType::fromType<int>()));
        run_query(m_gages, insert);
    }
}

void TOutbox::Append(const std::vector<TLogNote> &notes, bool serialize) const
{
    if (notes.empty())
        return;
    const TDatabaseConnection &writer = *m_log.Writer();
    const TDatabaseConnection &named = *m_log.Connection();
    // SQLite's write lock is the transaction's own; a server locks rows, so
    // the marks table is locked whole, as the check-ins and recoveries that
    // may give the log one unit at once must take turns.
    if (serialize && on_server(writer))
        run_query(writer, QStringLiteral("LOCK TABLE ") + logged_table() +
                              QStringLiteral(" IN SHARE ROW EXCLUSIVE MODE"));
    QSqlQuery marked = prepare_query(writer,
                                     QStringLiteral("SELECT 1 FROM ") + logged_table() +
                                         QStringLiteral(" WHERE UnitID = ?"),
                                     &named);
    QSqlQuery mark = prepare_query(writer,
                                   QStringLiteral("INSERT INTO ") + logged_table() +
                                       QStringLiteral(" (UnitID, LoggedAt) VALUES (?, ?)"),
                                   &named);
    const QString logged_at = utc_text(QDateTime::currentDateTimeUtc());
    TLendLog lends(m_log);
    // A unit's rows go in whole with its mark, in this one transaction.
    for (auto first = notes.begin(); first != notes.end();) {
        const auto end = std::find_if(
            first, notes.end(), [&](const TLogNote &note) { return note.unit != first->unit; });
        const bool known = std::all_of(first, end, known_kind);
        marked.bindValue(0, first->unit);
        run_query(named, marked);
        const bool done = marked.next();
        marked.finish();
        if (known && !done) {
            for (auto note = first; note != end; ++note) {
                if (note->kind == lend_note)
                    lends.Append(*note);
                else
                    m_log.Append(note->gage_id, note->time, note->user, note->serial,
                                 nullable(note->held_by),
                                 note->checked_out_date.isValid() ? QVariant(note->checked_out_date)
                                                                  : QVariant());
            }
            mark.bindValue(0, first->unit);
            mark.bindValue(1, logged_at);
            run_query(named, mark);
        }
        first = end;
    }
}

// Asked on a connection of its own: after a failed COMMIT, the connection
// that sent it may still see its own writes.
bool TOutbox::Noted(const QString &unit) const
{
    return holds_unit(m_gages, outbox_table, unit);
}

bool TOutbox::Logged(const QString &unit) const
{
    return holds_unit(*m_log.Connection(), logged_name, unit);
}

void TOutbox::Forget(const QString &unit, const QDateTime &now) const
{
    try {
        TWriteTransaction gages(m_gages);
        QSqlQuery remove = prepare_query(m_gages, QStringLiteral("DELETE FROM ") + outbox_table +
                                                      QStringLiteral(" WHERE UnitID = ?"));
        remove.addBindValue(unit);
        run_query(m_gages, remove);
        Prune(now);
        gages.commit();
    } catch (const EDatabaseError &) {
        // The log holds the rows: a note left is finished without a row by
        // the next station.
    }
}

void TOutbox::Prune(const QDateTime &now) const
{
    const QString cutoff = utc_text(now.addDays(-1));
    if (one_connection()) {
        QSqlQuery prune =
            prepare_query(m_gages, QStringLiteral("DELETE FROM ") + logged_table() +
                                       QStringLiteral(" WHERE LoggedAt < ? AND UnitID NOT "
                                                      "IN (SELECT UnitID FROM ") +
                                       outbox_table + QLatin1Char(')'));
        prune.addBindValue(cutoff);
        run_query(m_gages, prune);
        return;
    }
    // The marks are in another database: the ones to keep are read here,
    // under the gages database's write lock, so that no note comes meanwhile.
    try {
        const TDatabaseConnection &writer = *m_log.Writer();
        QSqlQuery old =
            prepare_query(writer, QStringLiteral("SELECT UnitID FROM ") + logged_table() +
                                      QStringLiteral(" WHERE LoggedAt < ?"));
        old.addBindValue(cutoff);
        run_query(writer, old);
        std::vector<QString> units;
        while (old.next())
            units.push_back(old.value(0).toString());
        old.finish();
        if (units.empty())
            return;
        QSqlQuery noted =
            prepare_query(m_gages, QStringLiteral("SELECT DISTINCT UnitID FROM ") + outbox_table);
        run_query(m_gages, noted);
        std::set<QString> waiting;
        while (noted.next())
            waiting.insert(noted.value(0).toString());
        noted.finish();
        TWriteTransaction log(writer);
        QSqlQuery remove = prepare_query(writer, QStringLiteral("DELETE FROM ") + logged_table() +
                                                     QStringLiteral(" WHERE UnitID = ?"));
        for (const QString &unit : units) {
            if (waiting.contains(unit))
                continue;
            remove.bindValue(0, unit);
            run_query(writer, remove);
        }
        log.commit();
    } catch (const EDatabaseError &) {
        // Marks left are a few bytes each; the next pruning takes them.
    }
}

std::vector<TLogNote> TOutbox::read_notes() const
{
    QSqlQuery notes = prepare_query(
        m_gages, QStringLiteral("SELECT UnitID, Seq, Kind, GageID, EventTime, EventOffset, "
                                "GageUser, SerialNumber, HeldBy, CheckedOutDate, "
                                "CheckedOutOffset FROM ") +
                     outbox_table + QStringLiteral(" ORDER BY UnitID, Seq"));
    run_query(m_gages, notes);
    std::vector<TLogNote> found;
    while (notes.next()) {
        TLogNote note;
        note.unit = notes.value(0).toString();
        note.seq = notes.value(1).toInt();
        note.kind = notes.value(2).toString();
        note.gage_id = notes.value(3).toLongLong();
        note.time = from_utc_text(notes.value(4), notes.value(5));
        note.user = notes.value(6).toString();
        note.serial = notes.value(7).isNull() ? QStringLiteral("") : notes.value(7).toString();
        note.held_by = notes.value(8).isNull() ? QString() : notes.value(8).toString();
        note.checked_out_date = from_utc_text(notes.value(9), notes.value(10));
        found.push_back(note);
    }
    return found;
}

void TOutbox::lock_outbox() const
{
    if (on_server(m_gages))
        run_query(m_gages, QStringLiteral("LOCK TABLE ") + outbox_table +
                               QStringLiteral(" IN SHARE ROW EXCLUSIVE MODE"));
}

int TOutbox::PendingCount() const
{
    // A connection a failure closed is opened afresh by its owner first.
    if (!m_gages.Connected() || !m_gages.TableSeen(outbox_table))
        return 0;
    QSqlQuery count = run_query(m_gages, QStringLiteral("SELECT COUNT(*) FROM ") + outbox_table);
    return count.next() ? count.value(0).toInt() : 0;
}

int TOutbox::FinishPending() const
{
    // Most of the time nothing waits: seen without a lock.
    if (PendingCount() == 0)
        return 0;
    // The gages database's write lock first: a check-in under way at another
    // station has committed its releases and notes, or not begun them.
    TWriteTransaction gages(m_gages);
    lock_outbox();
    const std::vector<TLogNote> notes = read_notes();
    if (notes.empty())
        return 0;
    // A unit with a kind of row this program does not know is left whole
    // to a program that does.
    std::vector<QString> units;
    std::set<QString> unknown;
    for (const TLogNote &note : notes) {
        if (!known_kind(note))
            unknown.insert(note.unit);
        else if (units.empty() || units.back() != note.unit)
            units.push_back(note.unit);
    }
    std::erase_if(units, [&](const QString &unit) { return unknown.contains(unit); });
    if (one_connection()) {
        Append(notes, true);
    } else {
        TWriteTransaction log(*m_log.Writer());
        Append(notes, true);
        log.commit();
    }
    QSqlQuery remove = prepare_query(m_gages, QStringLiteral("DELETE FROM ") + outbox_table +
                                                  QStringLiteral(" WHERE UnitID = ?"));
    for (const QString &unit : units) {
        remove.bindValue(0, unit);
        run_query(m_gages, remove);
    }
    Prune(QDateTime::currentDateTime());
    gages.commit();
    return int(notes.size());
}

QString TOutbox::FinishForReader() const
{
    try {
        FinishPending();
        return {};
    } catch (const EDatabaseError &error) {
        if (!error.foreseen())
            throw;
        int waiting = 0;
        try {
            waiting = PendingCount();
        } catch (const EDatabaseError &) {
            throw error;
        }
        if (waiting == 0)
            return {};
        return waiting_notice(waiting, error);
    }
}

QString TOutbox::FinishForReader(TDatabaseConnection &gages, const QString &checked_database)
{
    static int serial = 0;
    TDatabaseConnection connection(QStringLiteral("OutboxLog%1").arg(++serial),
                                   QStringLiteral("checked-out database"));
    // One store named twice is written through one connection.
    const bool same = same_store(gages.Database, checked_database);
    TCheckOutTable log(same ? &gages : &connection);
    const TOutbox outbox(gages, log);
    if (outbox.PendingCount() == 0)
        return {};
    connection.Database = checked_database;
    try {
        if (!same)
            connection.Open();
        log.Open();
    } catch (const EDatabaseError &error) {
        if (!error.foreseen())
            throw;
        return waiting_notice(outbox.PendingCount(), error);
    }
    const QString notice = outbox.FinishForReader();
    log.Close();
    return notice;
}
