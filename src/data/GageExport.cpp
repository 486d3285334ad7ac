/*
 * Exports GageMaster as CSV: the table's columns are looked up with their kinds, selected in
 * Gage_ID order, and each value is turned into text by its kind before csv_record writes the line.
 */
#include "GageExport.h"

#include "DatabaseConnection.h"
#include "DateText.h"
#include "GageRegister.h"
#include "StoreQuery.h"
#include "common/CsvText.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

namespace {

QString exported_text(const QVariant &stored, TColumnKind kind)
{
    if (stored.isNull())
        return {};
    // A date that reads is written in the file form, so a stored "2026-11-02 08:15:00" comes out
    // unchanged; one that does not read goes out as its raw text.
    if (kind == TColumnKind::Date) {
        const QDateTime when = stored_date_time(stored);
        return when.isValid() ? file_date(when) : stored.toString();
    }
    if (kind == TColumnKind::YesNo) {
        // Only a bool from stored_value becomes 1 or 0; any other value is written as its stored
        // text.
        const QVariant value = stored_value(stored, kind);
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return stored.toString();
}

} // namespace

long long write_gages_csv(const TDatabaseConnection &gages, QTextStream &out)
{
    const QString table = QStringLiteral("GageMaster");
    const std::vector<TTableColumn> columns = table_columns(gages, table, gage_master_kinds());
    QStringList header, names;
    for (const TTableColumn &column : columns) {
        header << column.name;
        names << column.sql;
    }
    QSqlQuery query = run_query(gages, QStringLiteral("SELECT %1 FROM %2 ORDER BY Gage_ID")
                                           .arg(names.join(QStringLiteral(", ")), table));
    out << csv_record(header) << '\n';
    long long rows = 0;
    QStringList fields;
    while (query.next()) {
        fields.clear();
        for (std::size_t c = 0; c < columns.size(); ++c)
            fields << exported_text(query.value(int(c)), columns[c].kind);
        out << csv_record(fields) << '\n';
        ++rows;
    }
    // Checked after the loop: a fetch failure makes next() return false, which would otherwise
    // pass for the end of the table.
    if (query.lastError().isValid())
        throw gages.error(query.lastError());
    out.flush();
    return rows;
}
