#include "GageRelease.h"

#include "CalibrationDue.h"
#include "DatabaseConnection.h"
#include "StoreQuery.h"
#include "StoreStatement.h"

#include <QStringList>

#include <algorithm>

TGageRelease::TGageRelease(const TDatabaseConnection &connection) : m_connection(connection) {}

TGageRelease::~TGageRelease() = default;

bool TGageRelease::row_locks() const
{
    return m_connection.db().driverName() == QLatin1String("QPSQL");
}

// SQLite compares a number with a text as different, whatever the text
// spells; a column without a type (or of type BLOB) keeps either as stored.
// An id is the same integer whatever its storage: it is looked for both ways
// there. A column of any other type converts one to the other, and is looked
// up once (a list of two values costs SQLite a temporary table per look-up).
bool TGageRelease::ids_as_text_too(const QString &table) const
{
    if (m_connection.db().driverName() != QLatin1String("QSQLITE"))
        return false;
    QSqlQuery column = run_query(
        m_connection,
        QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE lower(name) = 'gage_id'"),
        {table});
    if (!column.next())
        return true;
    const QString type = column.value(0).toString().toUpper();
    for (const char *converting : {"INT", "CHAR", "CLOB", "TEXT"})
        if (type.contains(QLatin1String(converting)))
            return false;
    return type.isEmpty() || type.contains(QLatin1String("BLOB"));
}

void TGageRelease::bind_id(TStoreStatement &statement, int first, qint64 gage_id) const
{
    statement.bind(first, gage_id);
    if (m_ids_as_text)
        statement.bind(first + 1, QString::number(gage_id));
}

void TGageRelease::prepare(const QString &table, const QString &filter)
{
    const bool as_text_too = ids_as_text_too(table);
    const QString id_match = as_text_too ? QStringLiteral(" WHERE Gage_ID IN (?, ?)")
                                         : QStringLiteral(" WHERE Gage_ID = ?");
    // With row locks, what is read is what the update then changes: a
    // release under way at another station is waited for, and then seen.
    // The calibration date where the table has the column.
    auto locate = std::make_unique<TStoreStatement>(
        m_connection,
        QStringLiteral("SELECT GageSN, GageUser, CheckedOutDate, CheckedOut, Active, ") +
            (has_calibration_due(m_connection, table) ? QLatin1String(calibration_due_column)
                                                      : QLatin1String("NULL")) +
            QStringLiteral(" FROM ") + table + id_match +
            (row_locks() ? QStringLiteral(" FOR UPDATE") : QString()));
    auto release = std::make_unique<TStoreStatement>(
        m_connection, QStringLiteral("UPDATE ") + table +
                          QStringLiteral(" SET GageUser = ?, CheckedOut = 0") + id_match +
                          (filter.isEmpty() ? QString() : QStringLiteral(" AND ") + filter));
    m_locate = std::move(locate);
    m_release = std::move(release);
    m_ids_as_text = as_text_too;
}

QSqlQuery &TGageRelease::lock_statement(const QString &table, std::size_t count)
{
    auto found = m_locks.find(count);
    if (found != m_locks.end())
        return found->second;
    // The full batch's statement stays; one other size at a time beside it.
    std::erase_if(m_locks, [](const auto &lock) { return lock.first != lock_batch; });
    const QStringList marks(qsizetype(count), QStringLiteral("?"));
    return m_locks
        .emplace(count,
                 prepare_query(m_connection, QStringLiteral("SELECT Gage_ID FROM ") + table +
                                                 QStringLiteral(" WHERE Gage_ID IN (") +
                                                 marks.join(QLatin1Char(',')) +
                                                 QStringLiteral(") ORDER BY Gage_ID FOR UPDATE")))
        .first->second;
}

void TGageRelease::LockForRelease(const QString &table, const std::vector<qint64> &gage_ids)
{
    if (gage_ids.size() < 2 || !m_connection.Connected() || !row_locks())
        return;
    // Batches in ascending order keep the locks in Gage_ID order over all of
    // them; a batch binds each id as the number it is.
    std::vector<qint64> ids = gage_ids;
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (std::size_t start = 0; start < ids.size(); start += lock_batch) {
        const std::size_t count = std::min(lock_batch, ids.size() - start);
        QSqlQuery &lock = lock_statement(table, count);
        for (std::size_t i = 0; i < count; ++i)
            lock.bindValue(int(i), ids[start + i]);
        run_query(m_connection, lock);
        lock.finish();
    }
}

TGageRelease::TReleased
TGageRelease::Release(const QString &table, const std::function<QString()> &filter, qint64 gage_id)
{
    if (!m_connection.Connected())
        return {TRelease::Gone, {}, {}, {}, {}};
    if (!m_release)
        prepare(table, filter());

    bind_id(*m_locate, 0, gage_id);
    m_locate->query();
    if (!m_locate->next())
        return {TRelease::Gone, {}, {}, {}, {}};
    TReleased found{TRelease::Released, m_locate->value(0).toString(),
                    m_locate->value(1).toString(), m_locate->value(2),
                    stored_due_date(m_locate->value(5))};
    const QVariant checked_out = m_locate->value(3), active = m_locate->value(4);
    const bool duplicate = m_locate->next();
    m_locate->finish();
    if (duplicate)
        found.result = TRelease::Duplicate;
    else if (checked_out.isNull() || checked_out.toLongLong() != 1)
        found.result = TRelease::AlreadyIn;
    else if (active.isNull() || active.toLongLong() == 0)
        found.result = TRelease::OutOfService;
    if (found.result != TRelease::Released)
        return found;

    // Empty, not null: GageUser holds text.
    m_release->bind(0, QStringLiteral(""));
    bind_id(*m_release, 1, gage_id);
    if (m_release->run() != 1)
        found.result = TRelease::AlreadyIn;
    return found;
}

std::optional<TGageRelease::TFound> TGageRelease::FindGage(const QString &table,
                                                           const QString &code)
{
    if (!m_connection.Connected())
        return std::nullopt;
    bool whole = false;
    const qint64 gage_id = code.toLongLong(&whole);
    QVariantList values{code};
    if (whole)
        values << gage_id;
    QSqlQuery find = run_query(m_connection,
                               QStringLiteral("SELECT GageSN, CheckedOut, Active FROM ") + table +
                                   QStringLiteral(" WHERE lower(GageSN) = lower(?)") +
                                   (whole ? QStringLiteral(" OR Gage_ID = ?") : QString()),
                               values);
    if (!find.next())
        return std::nullopt;
    const QString serial = find.value(0).toString().trimmed();
    // As the list's filter reads them: checked out is 1, active is not 0.
    return TFound{serial.isEmpty() ? code : serial,
                  !find.value(1).isNull() && find.value(1).toLongLong() == 1,
                  !find.value(2).isNull() && find.value(2).toLongLong() != 0};
}

void TGageRelease::Reset()
{
    m_locate.reset();
    m_release.reset();
    m_locks.clear();
}
