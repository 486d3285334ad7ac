/*
 * Turns a table's schema and a file's text fields into typed values for import. table_columns
 * gives each column a name, a statement spelling, a kind and a NOT NULL flag, preferring the
 * program's own spelling and kind for the columns it knows. match_header maps a file's header onto
 * those columns. field_value parses a field into one form per kind. stored_value brings a stored
 * value into that same form so that the two compare with ==, and value_to_store turns a parsed
 * value into what the driver writes.
 */
#include "TableImport.h"

#include "CheckOutTable.h"
#include "DatabaseConnection.h"
#include "DateText.h"
#include "StoreQuery.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace {

TColumnKind kind_of_type(QMetaType type, const QString &declared)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return TColumnKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return TColumnKind::Number;
    case QMetaType::Bool:
        return TColumnKind::YesNo;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return TColumnKind::Date;
    // A column declared DATETIME reaches here as text and becomes Date by its declared type. On
    // other stores declared is empty, so such a column stays Text.
    default:
        // Qt's SQLite driver calls every other declared type text.
        return declared.contains(QLatin1String("DATE")) || declared.contains(QLatin1String("TIME"))
                   ? TColumnKind::Date
                   : TColumnKind::Text;
    }
}

// SQLite's declared type of each column, in capitals, by lower-case name.
QHash<QString, QString> declared_types(const TDatabaseConnection &connection, const QString &table)
{
    QHash<QString, QString> types;
    // Only SQLite is asked. Other stores get an empty map, and every lookup in it gives an empty
    // string.
    if (!connection.sqlite_handle())
        return types;
    QSqlQuery query = run_query(
        connection, QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {table});
    while (query.next())
        types.insert(query.value(0).toString().toLower(), query.value(1).toString().toUpper());
    return types;
}

// 2^53: above it a double no longer holds every whole number.
constexpr double exact_whole_limit = 9007199254740992.0;

std::optional<qint64> whole_number(const QString &text)
{
    bool ok = false;
    // Plain integers come first, so "12" gives 12 without passing through a double.
    const qint64 value = text.toLongLong(&ok);
    if (ok)
        return value;
    const double number = text.toDouble(&ok);
    // Exponent forms pass only when whole and within the limit: "1.5E+3" gives 1500, "1.5" fails
    // the trunc test, and "1E+20" fails the limit.
    if (ok && std::isfinite(number) && std::trunc(number) == number &&
        std::fabs(number) <= exact_whole_limit)
        return qint64(number);
    return std::nullopt;
}

std::optional<bool> yes_or_no(const QString &text)
{
    // Compared without regard to case, so "TRUE" and "Yes" count. Note that "-1" means yes.
    for (const char *yes : {"1", "-1", "true", "yes"})
        if (text.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
            return true;
    for (const char *no : {"0", "false", "no"})
        if (text.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
            return false;
    return std::nullopt;
}

} // namespace

std::vector<TTableColumn> table_columns(const TDatabaseConnection &connection, const QString &table,
                                        const QHash<QString, TColumnKind> &kinds)
{
    const QSqlRecord record = connection.Columns(table);
    // An empty record is taken to mean there is no such table, and it is thrown as a Schema fault.
    if (record.isEmpty())
        throw connection.error(TDatabaseFault::Schema,
                               QStringLiteral("There is no table %1").arg(table));
    const QHash<QString, QString> declared = declared_types(connection, table);
    const QSqlDriver *driver = connection.db().driver();
    std::vector<TTableColumn> columns;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        TTableColumn column;
        column.required = field.requiredStatus() == QSqlField::Required;
        column.native_bool = field.metaType().id() == QMetaType::Bool;
        const QString lower = field.name().toLower();
        const auto known = std::find_if(kinds.keyBegin(), kinds.keyEnd(), [&](const QString &name) {
            return name.toLower() == lower;
        });
        // A known column keeps the program's spelling and kind, unescaped. The table's own
        // spelling, which a server may have folded to lower case, is dropped.
        if (known != kinds.keyEnd()) {
            // As the rest of the program names it: a server folds it.
            column.name = column.sql = *known;
            column.kind = kinds.value(*known);
        } else {
            column.name = field.name();
            // Unknown columns are quoted by the driver and take their kind from the store's type.
            column.sql = driver->escapeIdentifier(field.name(), QSqlDriver::FieldName);
            column.kind = kind_of_type(field.metaType(), declared.value(lower));
        }
        columns.push_back(column);
    }
    return columns;
}

std::optional<QVariant> field_value(const QString &text, TColumnKind kind)
{
    // Empty, never null: Qt binds a null string as NULL.
    if (kind == TColumnKind::Text)
        return QVariant(text.isNull() ? QStringLiteral("") : text);
    // Kinds other than text ignore surrounding spaces. A blank or all-space field is null, so "  "
    // in an Integer column gives null.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QVariant();
    switch (kind) {
    case TColumnKind::Integer:
        if (const auto value = whole_number(trimmed))
            return QVariant(*value);
        break;
    case TColumnKind::Number: {
        bool ok = false;
        const double value = trimmed.toDouble(&ok);
        if (ok && std::isfinite(value))
            return QVariant(value);
        break;
    }
    case TColumnKind::YesNo:
        if (const auto value = yes_or_no(trimmed))
            return QVariant(*value);
        break;
    case TColumnKind::Date: {
        QDateTime when = read_file_date(trimmed);
        if (when.isValid()) {
            // Milliseconds are dropped, so a parsed date equals a stored one kept to the second.
            when.setTime(QTime(when.time().hour(), when.time().minute(), when.time().second()));
            return QVariant(when);
        }
        break;
    }
    case TColumnKind::Text:
        break;
    }
    // Text that does not parse gives nothing, for example "abc" in an Integer column.
    return std::nullopt;
}

QVariant stored_value(const QVariant &stored, TColumnKind kind)
{
    if (stored.isNull())
        return kind == TColumnKind::Text ? QVariant(QString()) : QVariant();
    switch (kind) {
    case TColumnKind::Text:
        return stored.toString();
    case TColumnKind::Integer:
    case TColumnKind::Number:
    case TColumnKind::YesNo:
        if (stored.typeId() == QMetaType::Bool)
            return kind == TColumnKind::YesNo ? stored : QVariant(qint64(stored.toBool()));
        if (kind == TColumnKind::YesNo) {
            bool numeric = false;
            // Any stored whole number other than 0 is yes, so a stored -1 gives true.
            const qint64 number = stored.toLongLong(&numeric);
            if (numeric)
                return QVariant(number != 0);
        }
        break;
    case TColumnKind::Date:
        // The date goes out through file_date and back through field_value, reaching a file's form
        // to the second. It is null if that round trip fails.
        if (const QDateTime when = stored_date_time(stored); when.isValid())
            return field_value(file_date(when), kind).value_or(QVariant());
        break;
    }
    // Read as a file's text would be; what no file could give stays text.
    return field_value(stored.toString(), kind).value_or(stored.toString());
}

QVariant value_to_store(const QVariant &value, const TTableColumn &column,
                        const QString &driver_name)
{
    // Empty text is written as "" and any other null as NULL.
    if (value.isNull())
        return column.kind == TColumnKind::Text ? QVariant(QStringLiteral("")) : QVariant();
    switch (column.kind) {
    case TColumnKind::YesNo:
        // Stores without their own yes/no type get 1 or 0.
        return column.native_bool ? value : QVariant(value.toBool() ? 1 : 0);
    case TColumnKind::Date:
        return TCheckOutTable::stored_time(value.toDateTime(), driver_name);
    default:
        return value;
    }
}

QString kind_words(TColumnKind kind)
{
    switch (kind) {
    case TColumnKind::Integer:
        return QStringLiteral("a whole number");
    case TColumnKind::Number:
        return QStringLiteral("a number");
    case TColumnKind::YesNo:
        return QStringLiteral("yes or no (1, 0, -1, TRUE, FALSE, yes, no)");
    case TColumnKind::Date:
        return QStringLiteral("a date (YYYY-MM-DD HH:MM:SS or MM/DD/YY HH:MM:SS)");
    case TColumnKind::Text:
        break;
    }
    return QStringLiteral("text");
}

QString shown_value(const QVariant &value)
{
    // Text is quoted so that spaces and empty text show: an empty field appears as "".
    if (value.isNull())
        return QStringLiteral("(empty)");
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return file_date(value.toDateTime());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QString:
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    default:
        return value.toString();
    }
}

THeaderMatch match_header(const QStringList &header, const std::vector<TTableColumn> &columns,
                          const QString &table)
{
    THeaderMatch match;
    // The columns named so far, by index. A second field naming the same column is reported but
    // still gets an entry in match.columns.
    QHash<std::size_t, QString> named;
    for (const QString &field : header) {
        // Header names compare trimmed and without regard to case, so " gageid " matches a column
        // named GageID.
        const QString name = field.trimmed();
        const auto column =
            std::find_if(columns.begin(), columns.end(), [&](const TTableColumn &c) {
                return c.name.compare(name, Qt::CaseInsensitive) == 0;
            });
        if (column == columns.end()) {
            // An unknown field gets no entry, so match.columns can be shorter than the header.
            match.errors << QStringLiteral("line 1: %1 has no column \"%2\"").arg(table, name);
            continue;
        }
        const auto index = std::size_t(column - columns.begin());
        if (named.contains(index))
            match.errors << QStringLiteral("line 1: column %1 is named twice").arg(column->name);
        named.insert(index, name);
        match.columns.push_back(index);
    }
    return match;
}
