/*
 * Brings gage rows from CSV text into GageMaster, and takes gages out of service. import_gages
 * matches the header to the table's columns. A TGageImporter then reads the table, reads the file,
 * and checks serials and retirements; any fault stops it before anything is planned. Otherwise
 * plan lists, per row, the fields to write, and unless the run is dry, write binds and runs an
 * INSERT or UPDATE per row inside one write transaction. planned.rows and m_written_fields are
 * filled together and read by the same index. retire_gages sets Active to 0 on each gage found
 * once, active and not out, and commits once after every id.
 */
#include "GageRegister.h"

#include "DatabaseConnection.h"
#include "StoreQuery.h"
#include "StoreStatement.h"
#include "WriteTransaction.h"
#include "common/CsvText.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

const QString gage_table = QStringLiteral("GageMaster");

// Who has a gage and since when: lending and check-in set them, never an import.
bool lending_column(const QString &name)
{
    // plan skips these only for a gage the table already has; a new gage takes the file's values
    // for them.
    return name == QLatin1String("CheckedOut") || name == QLatin1String("GageUser") ||
           name == QLatin1String("CheckedOutDate");
}

// A serial number as the scan box matches it: without the spaces around it
// and without regard to case. Compared in place, with no folded copy made.
struct TSerialKey
{
    QString text;

    QStringView matched() const { return QStringView(text).trimmed(); }
    bool empty() const { return matched().isEmpty(); }
    bool operator==(const TSerialKey &other) const
    {
        return matched().compare(other.matched(), Qt::CaseInsensitive) == 0;
    }
};

// Hashes the trimmed text with each character case-folded, so keys equal under operator== land
// together. " ab " and "AB" hash alike, as they compare equal.
size_t qHash(const TSerialKey &key, size_t seed = 0)
{
    size_t hash = seed;
    for (const QChar c : key.matched()) {
        // A surrogate's case is folded with its pair's: the comparison decides.
        if (!c.isSurrogate())
            hash = hash * 31 + c.toCaseFolded().unicode();
    }
    return hash;
}

// A gage as GageMaster holds it before the import.
struct TStoredGage
{
    QVariant id; // as stored, for the update's WHERE
    // CheckedOut exactly 1.
    bool out = false;
    bool active = false;
    QString holder;
    // One per header field, in the file's order, as read from the table.
    QVariantList values; // of the file's columns, as stored_value gives them
};

// A record of the file, read.
struct TFileGage
{
    qsizetype line = 0;
    qint64 id = 0;
    QVariantList values; // one per header field
};

struct TFault
{
    qsizetype line;
    QString text;
};

class TGageImporter
{
public:
    // m_fields maps each header field to its table column. The three special fields are found once
    // by name and stay -1 when the header lacks them.
    TGageImporter(const TDatabaseConnection &gages, const std::vector<TTableColumn> &columns,
                  const std::vector<std::size_t> &fields)
        : m_gages(gages), m_columns(columns), m_fields(fields)
    {
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const QString &name = column(f).name;
            if (name == QLatin1String("Gage_ID"))
                m_id_field = qsizetype(f);
            else if (name == QLatin1String("GageSN"))
                m_serial_field = qsizetype(f);
            else if (name == QLatin1String("Active"))
                m_active_field = qsizetype(f);
        }
    }

    bool has_id() const { return m_id_field >= 0; }

    void read_stored();
    void read_records(TCsvReader &reader);
    void check_serials();
    void check_retirements();
    QStringList faults() const;
    TGageImport plan();
    void write(const TGageImport &planned);

private:
    const TTableColumn &column(std::size_t field) const { return m_columns[m_fields[field]]; }
    void fault(qsizetype line, const QString &text) { m_faults.push_back({line, text}); }
    QString statement_sql(const std::vector<bool> &fields, bool insert) const;

    const TDatabaseConnection &m_gages;
    const std::vector<TTableColumn> &m_columns;
    const std::vector<std::size_t> &m_fields;
    // -1 when the header has no such field.
    qsizetype m_id_field = -1, m_serial_field = -1, m_active_field = -1;

    QHash<qint64, TStoredGage> m_stored;
    // Every row with a non-blank serial, even one whose id is not a whole number. A serial held
    // twice keeps the id of the row read last.
    QHash<TSerialKey, QString> m_stored_serials; // -> the id of the gage that holds it
    std::vector<TFileGage> m_file;
    QHash<qint64, qsizetype> m_file_lines; // id -> line
    std::vector<TFault> m_faults;
    // Parallel to the planned rows: entry r belongs to planned.rows[r].
    std::vector<std::vector<bool>> m_written_fields; // per planned row: the fields written
    // Statements kept by field set, so rows that write the same fields share one prepared
    // statement.
    TStatementCache m_inserts{m_gages}, m_updates{m_gages};
};

// The five fixed columns come first, so the file's field f is column 5 + f. Only rows whose
// Gage_ID reads as a whole number enter m_stored, the only place plan and the checks look for an
// existing gage.
void TGageImporter::read_stored()
{
    m_gages.require_columns(gage_table, {"Gage_ID", "GageSN", "GageUser", "CheckedOut", "Active"});
    QString sql = QStringLiteral("SELECT Gage_ID, GageSN, CheckedOut, GageUser, Active");
    for (std::size_t f = 0; f < m_fields.size(); ++f)
        sql += QStringLiteral(", ") + column(f).sql;
    QSqlQuery query = run_query(m_gages, sql + QStringLiteral(" FROM ") + gage_table);
    while (query.next()) {
        const QVariant id = query.value(0);
        const TSerialKey key{query.value(1).toString()};
        if (!key.empty())
            m_stored_serials.insert(key, id.toString());
        const std::optional<QVariant> whole = field_value(id.toString(), TColumnKind::Integer);
        if (!whole || whole->isNull())
            continue;
        TStoredGage gage;
        gage.id = id;
        // Exactly 1 is out, as the lend reads it.
        gage.out = query.value(2).toLongLong() == 1;
        gage.holder = query.value(3).toString();
        gage.active = stored_value(query.value(4), TColumnKind::YesNo).toBool();
        for (std::size_t f = 0; f < m_fields.size(); ++f)
            gage.values << stored_value(query.value(int(5 + f)), column(f).kind);
        m_stored.insert(whole->toLongLong(), gage);
    }
}

// A record with the wrong field count is skipped. An unreadable field is noted and kept as null,
// so the record is still checked; any fault stops the import anyway.
void TGageImporter::read_records(TCsvReader &reader)
{
    // About one record a line: room for them all at once.
    const qsizetype expected = reader.remaining_lines();
    m_file.reserve(std::size_t(expected));
    m_file_lines.reserve(expected);
    TCsvRecord record;
    while (reader.next(record)) {
        if (record.fields.size() != qsizetype(m_fields.size())) {
            fault(record.line, QStringLiteral("%1 fields where the header names %2")
                                   .arg(record.fields.size())
                                   .arg(m_fields.size()));
            continue;
        }
        TFileGage gage;
        gage.line = record.line;
        gage.values.reserve(record.fields.size());
        bool readable = true;
        for (std::size_t f = 0; f < m_fields.size(); ++f) {
            const QString &text = record.fields[qsizetype(f)];
            std::optional<QVariant> value = field_value(text, column(f).kind);
            if (!value) {
                fault(record.line, QStringLiteral("%1 \"%2\" is not %3")
                                       .arg(column(f).name, text, kind_words(column(f).kind)));
                readable = false;
                value = QVariant();
            }
            gage.values << *value;
        }
        const QVariant &id = gage.values[m_id_field];
        if (id.isNull()) {
            // An unreadable id was noted already, so it is not noted again as missing.
            if (readable)
                fault(record.line, QStringLiteral("no Gage_ID"));
            continue;
        }
        gage.id = id.toLongLong();
        // 0 stands for "not yet seen", as a record's line is taken to be above 0. The first line
        // with an id is kept and each later one is noted.
        if (const qsizetype first = m_file_lines.value(gage.id, 0); first > 0) {
            fault(record.line,
                  QStringLiteral("Gage_ID %1 is on line %2 too").arg(gage.id).arg(first));
            continue;
        }
        m_file_lines.insert(gage.id, gage.line);
        m_file.push_back(std::move(gage));
    }
    if (!reader.error().isEmpty())
        fault(0, reader.error());
}

void TGageImporter::check_serials()
{
    if (m_serial_field < 0)
        return;
    QHash<TSerialKey, const TFileGage *> holders;
    holders.reserve(qsizetype(m_file.size()));
    for (const TFileGage &gage : m_file) {
        const QVariant &serial = gage.values[m_serial_field];
        const TSerialKey key{serial.toString()};
        if (key.empty())
            continue;
        if (const TFileGage *other = holders.value(key)) {
            fault(gage.line, QStringLiteral("serial \"%1\" is gage %2's too, on line %3")
                                 .arg(serial.toString())
                                 .arg(other->id)
                                 .arg(other->line));
            continue;
        }
        holders.insert(key, &gage);
        // A gage of the table that the file gives another serial lets this one go.
        const auto stored = m_stored_serials.constFind(key);
        if (stored == m_stored_serials.constEnd())
            continue;
        const std::optional<QVariant> owner = field_value(*stored, TColumnKind::Integer);
        const bool owner_in_file =
            owner && !owner->isNull() && m_file_lines.contains(owner->toLongLong());
        if (!owner_in_file)
            fault(gage.line, QStringLiteral("serial \"%1\" belongs to gage %2 in GageMaster")
                                 .arg(serial.toString(), *stored));
    }
}

// Faults only where the file sets Active to false on a gage the table holds as active and out. New
// gages, gages in the crib, gages already out of service and an empty Active field pass.
void TGageImporter::check_retirements()
{
    if (m_active_field < 0)
        return;
    for (const TFileGage &gage : m_file) {
        const auto stored = m_stored.constFind(gage.id);
        const QVariant &active = gage.values[m_active_field];
        if (stored == m_stored.constEnd() || !stored->out || !stored->active || active.isNull() ||
            active.toBool())
            continue;
        fault(gage.line,
              QStringLiteral("gage %1 is out with %2: check it in before taking it "
                             "out of service")
                  .arg(gage.id)
                  .arg(stored->holder.trimmed().isEmpty() ? QStringLiteral("nobody named")
                                                          : stored->holder));
    }
}

QStringList TGageImporter::faults() const
{
    std::vector<TFault> sorted = m_faults;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TFault &a, const TFault &b) { return a.line < b.line; });
    QStringList texts;
    for (const TFault &fault : sorted)
        texts << (fault.line > 0 ? QStringLiteral("line %1: %2").arg(fault.line).arg(fault.text)
                                 : fault.text);
    return texts;
}

// A new gage writes each field but a null required one. A gage the table has writes only fields
// that differ, never the id or a lending column. Stored GageType "Caliper" against the file's
// "Micrometer" gives the change "GageType Caliper -> Micrometer". A row with no change only adds
// to unchanged.
TGageImport TGageImporter::plan()
{
    TGageImport planned;
    for (const TFileGage &gage : m_file) {
        std::vector<bool> written(m_fields.size(), false);
        TGageImportRow row{gage.id, gage.line, false, {}};
        const auto stored = m_stored.constFind(gage.id);
        row.added = stored == m_stored.constEnd();
        for (std::size_t f = 0; f < m_fields.size(); ++f) {
            const QVariant &value = gage.values[qsizetype(f)];
            // An empty field leaves a NOT NULL column to the table: its
            // default for a new gage, its value for one it has.
            if (value.isNull() && column(f).required)
                continue;
            if (row.added) {
                written[f] = true;
                continue;
            }
            if (qsizetype(f) == m_id_field || lending_column(column(f).name))
                continue;
            const QVariant &old = stored->values[qsizetype(f)];
            if (old == value)
                continue;
            written[f] = true;
            row.changes << QStringLiteral("%1 %2 -> %3")
                               .arg(column(f).name, shown_value(old), shown_value(value));
        }
        if (!row.added && row.changes.isEmpty()) {
            ++planned.unchanged;
            continue;
        }
        planned.rows.push_back(row);
        m_written_fields.push_back(std::move(written));
    }
    return planned;
}

// Columns follow field order. With GageSN and Active set, the UPDATE is "UPDATE GageMaster SET
// GageSN = ?, Active = ? WHERE Gage_ID = ?".
QString TGageImporter::statement_sql(const std::vector<bool> &fields, bool insert) const
{
    QStringList names, places;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (!fields[f])
            continue;
        names << column(f).sql;
        places << (insert ? QStringLiteral("?") : column(f).sql + QStringLiteral(" = ?"));
    }
    if (insert)
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(gage_table, names.join(QStringLiteral(", ")), places.join(QStringLiteral(", ")));
    return QStringLiteral("UPDATE %1 SET %2 WHERE Gage_ID = ?")
        .arg(gage_table, places.join(QStringLiteral(", ")));
}

// Walks m_file forward to each planned row's record by line, which relies on plan keeping the
// file's order. An UPDATE's places run in field order and end with the gage's id as the table
// stored it.
void TGageImporter::write(const TGageImport &planned)
{
    const QString driver = m_gages.db().driverName();
    std::size_t next_file = 0;
    for (std::size_t r = 0; r < planned.rows.size(); ++r) {
        const TGageImportRow &row = planned.rows[r];
        while (m_file[next_file].line != row.line)
            ++next_file;
        const TFileGage &gage = m_file[next_file];
        const std::vector<bool> &fields = m_written_fields[r];
        TStoreStatement &run = (row.added ? m_inserts : m_updates).get(fields, [&] {
            return statement_sql(fields, row.added);
        });
        int place = 0;
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (fields[f])
                run.bind(place++, value_to_store(gage.values[qsizetype(f)], column(f), driver));
        // The id's place follows the last SET place.
        if (!row.added)
            run.bind(place, m_stored.value(gage.id).id);
        run.run();
    }
}

} // namespace

// Built once, on first call, and shared by every later call.
const QHash<QString, TColumnKind> &gage_master_kinds()
{
    static const QHash<QString, TColumnKind> kinds = {
        {QStringLiteral("Gage_ID"), TColumnKind::Integer},
        {QStringLiteral("GageSN"), TColumnKind::Text},
        {QStringLiteral("GageUser"), TColumnKind::Text},
        {QStringLiteral("GageDescription"), TColumnKind::Text},
        {QStringLiteral("GageType"), TColumnKind::Text},
        {QStringLiteral("CheckedOutDate"), TColumnKind::Date},
        {QStringLiteral("CheckedOut"), TColumnKind::Integer},
        {QStringLiteral("Active"), TColumnKind::YesNo},
        {QStringLiteral("CalibrationDue"), TColumnKind::Date},
    };
    return kinds;
}

// An empty file or a header fault returns at once with no rows and 0 unchanged. Unless dry, the
// transaction opens before the table is read, so the checks and the writes see the same rows.
// Returning with faults leaves it uncommitted.
TGageImport import_gages(const TDatabaseConnection &gages, const QString &text, bool dry_run)
{
    TCsvReader reader(text);
    TCsvRecord header;
    if (!reader.next(header))
        return {{reader.error().isEmpty() ? QStringLiteral("the file is empty: it needs a header "
                                                           "line naming GageMaster's columns")
                                          : reader.error()},
                {},
                0};
    const std::vector<TTableColumn> columns = table_columns(gages, gage_table, gage_master_kinds());
    const THeaderMatch match = match_header(header.fields, columns, gage_table);
    TGageImporter importer(gages, columns, match.columns);
    if (!match.errors.isEmpty() || !importer.has_id())
        return {match.errors.isEmpty()
                    ? QStringList{QStringLiteral("line 1: the header names no Gage_ID column")}
                    : match.errors,
                {},
                0};

    std::optional<TWriteTransaction> transaction;
    if (!dry_run)
        transaction.emplace(gages, gage_table);
    importer.read_stored();
    importer.read_records(reader);
    importer.check_serials();
    importer.check_retirements();
    if (const QStringList faults = importer.faults(); !faults.isEmpty())
        return {faults, {}, 0};
    TGageImport planned = importer.plan();
    if (transaction) {
        importer.write(planned);
        transaction->commit();
    }
    return planned;
}

// The outcome is decided in order: Duplicate, AlreadyRetired, Out, Retired, with NotFound when no
// row is found. Holder and date are reported for any gage found. An id given twice reads Active 0
// the second time on the same connection and is reported AlreadyRetired.
std::vector<TRetirement> retire_gages(const TDatabaseConnection &gages,
                                      const std::vector<qint64> &gage_ids)
{
    gages.require_columns(gage_table,
                          {"Gage_ID", "GageUser", "CheckedOutDate", "CheckedOut", "Active"});
    TWriteTransaction transaction(gages, gage_table);
    QSqlQuery locate = prepare_query(gages, QStringLiteral("SELECT CheckedOut, GageUser, "
                                                           "CheckedOutDate, Active FROM "
                                                           "GageMaster WHERE Gage_ID = ?"));
    QSqlQuery retire =
        prepare_query(gages, QStringLiteral("UPDATE GageMaster SET Active = 0 WHERE Gage_ID = ?"));
    std::vector<TRetirement> outcomes;
    for (const qint64 gage_id : gage_ids) {
        TRetirement outcome{gage_id, TRetirement::NotFound, {}, {}};
        locate.bindValue(0, gage_id);
        run_query(gages, locate);
        if (locate.next()) {
            // Out only at CheckedOut exactly 1.
            const bool out = locate.value(0).toLongLong() == 1;
            const bool active = stored_value(locate.value(3), TColumnKind::YesNo).toBool();
            outcome.holder = locate.value(1).toString();
            outcome.since = locate.value(2);
            if (locate.next())
                outcome.result = TRetirement::Duplicate;
            else if (!active)
                outcome.result = TRetirement::AlreadyRetired;
            else if (out)
                outcome.result = TRetirement::Out;
            else
                outcome.result = TRetirement::Retired;
        }
        // Finished so the next id can run the same prepared query.
        locate.finish();
        if (outcome.result == TRetirement::Retired) {
            retire.bindValue(0, gage_id);
            run_query(gages, retire);
        }
        outcomes.push_back(outcome);
    }
    // One commit for all ids; a query that throws before it leaves every retirement uncommitted.
    transaction.commit();
    return outcomes;
}
