#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

class TDatabaseConnection;

// What a column holds, as far as reading a file's text into it goes.
enum class TColumnKind
{
    Text,
    Integer,
    Number,
    YesNo,
    Date,
};

// A column of a table that a file may fill.
struct TTableColumn
{
    QString name; // as files name it: the program's spelling for the columns it knows
    QString sql;  // as statements name it
    TColumnKind kind = TColumnKind::Text;
    bool required = false;    // NOT NULL: an empty field leaves it to the table
    bool native_bool = false; // the store's own yes/no type, not a number
};

// The columns of table, in the table's order; kinds gives the kind of the
// columns the program knows (by lower-case name), the others take their
// store's type. Throws EDatabaseError (Schema when there is no such table).
std::vector<TTableColumn> table_columns(const TDatabaseConnection &connection, const QString &table,
                                        const QHash<QString, TColumnKind> &kinds);

// The value a field's text gives a column of that kind, in one form per kind
// (QString, qint64, double, bool, a local QDateTime to the second), so that
// values compare with ==; an empty field is null (text: ""). Nothing when the
// text does not parse. Whole numbers may come in exponent form, as mdb-export
// writes Access's Double; yes/no is 1, 0, -1, true, false, yes or no.
std::optional<QVariant> field_value(const QString &text, TColumnKind kind);
// A stored value in the same form, so that it compares with a field's.
QVariant stored_value(const QVariant &stored, TColumnKind kind);
// How a value is stored in column on a connection with driver_name.
QVariant value_to_store(const QVariant &value, const TTableColumn &column,
                        const QString &driver_name);
// Words for a kind in messages: "a whole number", "a date", ...
QString kind_words(TColumnKind kind);
// A value as messages and the dry run show it.
QString shown_value(const QVariant &value);

// A file's header matched to the table's columns: for each field, the index
// of its column. Faults name line 1: a column the table lacks, or one named twice.
struct THeaderMatch
{
    std::vector<std::size_t> columns;
    QStringList errors;
};
THeaderMatch match_header(const QStringList &header, const std::vector<TTableColumn> &columns,
                          const QString &table);
