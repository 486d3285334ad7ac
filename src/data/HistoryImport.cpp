/*
 * Reads CSV returns into the log table and adds those it does not already hold. The header is
 * matched to the table's columns, and each record is parsed by its column's kind. Every fault from
 * the header and the records is gathered before anything is written, and any fault ends the
 * import. Each distinct return key is then counted in the log once, and records of that key are
 * passed over until that count is used up. The remaining records are inserted through statements
 * cached by which fields they write, all inside one write transaction that a dry run skips.
 */
#include "HistoryImport.h"

#include "DatabaseConnection.h"
#include "StoreQuery.h"
#include "StoreStatement.h"
#include "TableImport.h"
#include "WriteTransaction.h"
#include "common/CsvText.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace {

// Name of the log table given to the column look-up, the header match and the write transaction.
const QString log_table = QStringLiteral("Brenmoor");

// The kind each known log column's values are read as, built once on the first call and shared by
// every import.
const QHash<QString, TColumnKind> &log_kinds()
{
    static const QHash<QString, TColumnKind> kinds = {
        {QStringLiteral("ID"), TColumnKind::Integer},
        {QStringLiteral("GageID"), TColumnKind::Integer},
        {QStringLiteral("CheckInTime"), TColumnKind::Date},
        {QStringLiteral("GageUser"), TColumnKind::Text},
        {QStringLiteral("SerialNumber"), TColumnKind::Text},
        {QStringLiteral("HeldBy"), TColumnKind::Text},
        {QStringLiteral("CheckedOutDate"), TColumnKind::Date},
    };
    return kinds;
}

// What makes two returns the same: the gage, the time, the operator, the serial.
struct TReturnKey
{
    qint64 gage_id;
    QDateTime time;
    QString user;
    QString serial;
    // The defaulted equality compares all four fields, which QHash needs together with qHash
    // below.
    bool operator==(const TReturnKey &) const = default;
};

// The time is hashed as whole seconds; keys equal under operator== have equal instants, so they
// always hash alike.
size_t qHash(const TReturnKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.gage_id, key.time.toSecsSinceEpoch(), key.user, key.serial);
}

// A record that passed every check: its CSV line for messages, one value per header field in
// header order, and its key.
struct TLogRecord
{
    qsizetype line;
    QVariantList values;
    TReturnKey key;
};

} // namespace

THistoryImport import_history(const TDatabaseConnection &log, const QString &text, bool dry_run)
{
    THistoryImport result;
    TCsvReader reader(text);
    TCsvRecord header;
    // An empty text, or a reader error on the first line, ends the import with that one error.
    if (!reader.next(header)) {
        result.errors << (reader.error().isEmpty()
                              ? QStringLiteral("the file is empty: it needs a header line naming "
                                               "Brenmoor's columns")
                              : reader.error());
        return result;
    }
    const std::vector<TTableColumn> columns = table_columns(log, log_table, log_kinds());
    // match.columns[f] is the index into columns of the column that header field f names.
    const THeaderMatch match = match_header(header.fields, columns, log_table);
    result.errors = match.errors;
    // A field index stays -1 where the header does not name that column.
    qsizetype id_field = -1, gage_field = -1, time_field = -1, user_field = -1, serial_field = -1;
    for (std::size_t f = 0; f < match.columns.size(); ++f) {
        const QString &name = columns[match.columns[f]].name;
        for (auto [wanted, field] :
             {std::pair{"ID", &id_field}, std::pair{"GageID", &gage_field},
              std::pair{"CheckInTime", &time_field}, std::pair{"GageUser", &user_field},
              std::pair{"SerialNumber", &serial_field}})
            if (name == QLatin1String(wanted))
                *field = qsizetype(f);
    }
    // GageID and CheckInTime are reported missing only when the header otherwise matched, so a bad
    // header is not also blamed for them.
    for (auto [name, field] :
         {std::pair{"GageID", gage_field}, std::pair{"CheckInTime", time_field}})
        if (match.errors.isEmpty() && field < 0)
            result.errors << QStringLiteral("line 1: the header names no %1 column").arg(name);
    if (!result.errors.isEmpty())
        return result;
    const auto column = [&](qsizetype f) -> const TTableColumn & {
        return columns[match.columns[std::size_t(f)]];
    };

    std::vector<TLogRecord> records;
    QHash<TReturnKey, qsizetype> in_file;
    TCsvRecord record;
    while (reader.next(record)) {
        const auto fault = [&](const QString &why) {
            result.errors << QStringLiteral("line %1: %2").arg(record.line).arg(why);
        };
        // A record with the wrong field count is reported and skipped, but reading goes on so that
        // every line's faults are gathered.
        if (record.fields.size() != header.fields.size()) {
            fault(QStringLiteral("%1 fields where the header names %2")
                      .arg(record.fields.size())
                      .arg(header.fields.size()));
            continue;
        }
        TLogRecord read{record.line, {}, {}};
        bool readable = true;
        // Every field is parsed, so one record can report several faults; an unparsed field still
        // gets a null so that positions stay aligned.
        for (qsizetype f = 0; f < record.fields.size(); ++f) {
            const std::optional<QVariant> value = field_value(record.fields[f], column(f).kind);
            if (!value) {
                fault(QStringLiteral("%1 \"%2\" is not %3")
                          .arg(column(f).name, record.fields[f], kind_words(column(f).kind)));
                readable = false;
            }
            read.values << value.value_or(QVariant());
        }
        if (!readable)
            continue;
        // A field that is present but empty parses to null, which is not allowed for these two
        // columns.
        if (read.values[gage_field].isNull() || read.values[time_field].isNull()) {
            fault(read.values[gage_field].isNull() ? QStringLiteral("no GageID")
                                                   : QStringLiteral("no CheckInTime"));
            continue;
        }
        // A missing GageUser or SerialNumber column gives an empty text, which matches the
        // COALESCE(..., '') in the count query below, so a NULL in the log compares equal to it.
        read.key = {read.values[gage_field].toLongLong(), read.values[time_field].toDateTime(),
                    user_field < 0 ? QStringLiteral("") : read.values[user_field].toString(),
                    serial_field < 0 ? QStringLiteral("") : read.values[serial_field].toString()};
        // Only the keys of in_file are used later: they make the count query run once per distinct
        // return, not once per record.
        ++in_file[read.key];
        records.push_back(std::move(read));
    }
    // A reader error after the last record is reported like the line faults.
    if (!reader.error().isEmpty())
        result.errors << reader.error();
    // Any fault ends the import here, before the transaction opens and before anything is written.
    if (!result.errors.isEmpty())
        return result;

    // A dry run opens no transaction; it still runs the count queries so that present and added
    // are reported.
    std::optional<TWriteTransaction> transaction;
    if (!dry_run)
        transaction.emplace(log, log_table);
    const QString driver = log.db().driverName();
    // How many of each return the log holds: so many of the file's are passed over.
    QSqlQuery count = prepare_query(log, QStringLiteral("SELECT COUNT(*) FROM Brenmoor WHERE "
                                                        "GageID = ? AND CheckInTime = ? AND "
                                                        "COALESCE(GageUser, '') = ? AND "
                                                        "COALESCE(SerialNumber, '') = ?"));
    QHash<TReturnKey, qsizetype> held;
    for (auto entry = in_file.cbegin(); entry != in_file.cend(); ++entry) {
        const TReturnKey &key = entry.key();
        count.bindValue(0, key.gage_id);
        // The time is bound in the form it is stored in for this column and driver, so the
        // equality in the query compares like with like.
        count.bindValue(1, value_to_store(key.time, column(time_field), driver));
        count.bindValue(2, key.user);
        count.bindValue(3, key.serial);
        if (!count.exec() || !count.next())
            throw log.error(count.lastError());
        if (const qsizetype rows = count.value(0).toLongLong(); rows > 0)
            held.insert(key, rows);
        // finish() releases the result so that the prepared query can be run again for the next
        // key.
        count.finish();
    }

    TStatementCache inserts(log);
    for (const TLogRecord &read : records) {
        // held[...] inserts a zero for keys the log does not hold. For example, if the log holds 2
        // rows of a key and the file has 3 records of it, the first two count as present and the
        // third is added; a second import then finds 3 and adds nothing.
        if (qsizetype &left = held[read.key]; left > 0) {
            --left;
            ++result.present;
            continue;
        }
        ++result.added;
        if (dry_run)
            continue;
        // The log numbers its rows; an empty field of a NOT NULL column takes its default.
        std::vector<bool> written(std::size_t(read.values.size()));
        for (qsizetype f = 0; f < read.values.size(); ++f)
            written[std::size_t(f)] =
                f != id_field && !(read.values[f].isNull() && column(f).required);
        // One prepared statement is kept per pattern of written fields; the SQL is built only the
        // first time a pattern appears.
        TStoreStatement &insert = inserts.get(written, [&] {
            QStringList names, places;
            for (qsizetype f = 0; f < read.values.size(); ++f) {
                if (written[std::size_t(f)]) {
                    names << column(f).sql;
                    places << QStringLiteral("?");
                }
            }
            return QStringLiteral("INSERT INTO Brenmoor (%1) VALUES (%2)")
                .arg(names.join(QStringLiteral(", ")), places.join(QStringLiteral(", ")));
        });
        // place counts only the written fields, so each bind lands on its own ? mark.
        int place = 0;
        for (qsizetype f = 0; f < read.values.size(); ++f)
            if (written[std::size_t(f)])
                insert.bind(place++, value_to_store(read.values[f], column(f), driver));
        insert.run();
    }
    // The commit comes only after every insert; an exception thrown earlier leaves the transaction
    // uncommitted.
    if (transaction)
        transaction->commit();
    return result;
}
