#include "GageTable.h"

#include "DatabaseConnection.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const char *const field_names[TGageTable::ColumnCount] = {
    "GageSN", "GageUser", "GageDescription", "GageType", "CheckedOutDate", "Gage_ID",
};

// Filters the program sets, in the store's SQL. Access stores yes as -1, hence "<> 0".
struct TKnownFilter
{
    const char *expression;
    const char *sql;
};
const TKnownFilter known_filters[] = {
    {"(CheckedOut=1) and (Active=True)", "CheckedOut = 1 AND Active <> 0"},
};

QDateTime to_date_time(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return parsed;
}

// The user's short date and time, to the minute.
QString display_date(const QDateTime &when)
{
    static const QString format = [] {
        const QLocale locale;
        QString time = locale.timeFormat(QLocale::ShortFormat);
        time.remove(QStringLiteral(":ss"));
        return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time;
    }();
    return QLocale().toString(when, format);
}

} // namespace

TGageTable::TGageTable(TDatabaseConnection *connection, QObject *owner)
    : QAbstractTableModel(owner), m_connection(connection)
{
    setObjectName(QStringLiteral("GageMasterTable"));
}

QString TGageTable::field_name(int column)
{
    return QLatin1String(field_names[column]);
}

QString TGageTable::where_sql() const
{
    if (!Filtered || Filter.isEmpty())
        return {};
    for (const auto &known : known_filters) {
        if (Filter.compare(QLatin1String(known.expression), Qt::CaseInsensitive) == 0)
            return QStringLiteral(" WHERE ") + QLatin1String(known.sql);
    }
    throw EDatabaseError(QStringLiteral("Unsupported filter: ") + Filter);
}

QString TGageTable::select_sql() const
{
    QStringList columns;
    for (int c = 0; c < ColumnCount; ++c)
        columns << field_name(c);
    return QStringLiteral("SELECT ") + columns.join(QLatin1Char(',')) + QStringLiteral(" FROM ") +
           TableName + where_sql() + QStringLiteral(" ORDER BY ") + IndexFieldNames;
}

void TGageTable::load()
{
    QSqlQuery query(m_connection->db());
    query.setForwardOnly(true);
    if (!query.exec(select_sql()))
        throw EDatabaseError(query.lastError().text());
    std::vector<TRow> rows;
    while (query.next()) {
        const QVariant id = query.value(colGage_ID);
        rows.push_back({id.toInt(), id, query.value(colGageSN).toString(),
                        query.value(colGageUser).toString(),
                        query.value(colGageDescription).toString(),
                        query.value(colGageType).toString(), query.value(colCheckedOutDate)});
    }
    m_rows = std::move(rows);
}

void TGageTable::Open()
{
    if (m_active)
        return;
    beginResetModel();
    try {
        load();
    } catch (...) {
        endResetModel();
        throw;
    }
    m_active = true;
    m_current = m_rows.empty() ? -1 : 0;
    endResetModel();
}

void TGageTable::Close()
{
    if (!m_active)
        return;
    beginResetModel();
    m_rows.clear();
    m_active = false;
    m_current = -1;
    endResetModel();
}

void TGageTable::Refresh()
{
    if (!m_active)
        return;
    beginResetModel();
    try {
        load();
    } catch (...) {
        m_rows.clear();
        m_active = false;
        m_current = -1;
        endResetModel();
        throw;
    }
    m_current = m_rows.empty() ? -1 : 0;
    endResetModel();
}

bool TGageTable::Locate(int gage_id)
{
    if (!m_active)
        return false;
    QSqlQuery query(m_connection->db());
    const QString where = where_sql();
    query.prepare(QStringLiteral("SELECT 1 FROM ") + TableName +
                  (where.isEmpty() ? QStringLiteral(" WHERE ") : where + QStringLiteral(" AND ")) +
                  QStringLiteral("Gage_ID = ?"));
    query.addBindValue(gage_id);
    if (!query.exec())
        throw EDatabaseError(query.lastError().text());
    if (!query.next())
        return false;
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), gage_id,
                                     [](const TRow &row, int id) { return row.gage_id < id; });
    if (it != m_rows.end() && it->gage_id == gage_id)
        m_current = int(it - m_rows.begin());
    return true;
}

int TGageTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TGageTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TGageTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()) ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const TRow &row = m_rows[size_t(index.row())];
    switch (index.column()) {
    case colGageSN:
        return row.serial;
    case colGageUser:
        return row.user;
    case colGageDescription:
        return row.description;
    case colGageType:
        return row.type;
    case colCheckedOutDate: {
        if (row.checked_out_date.isNull())
            return QString();
        const QDateTime when = to_date_time(row.checked_out_date);
        if (!when.isValid())
            return row.checked_out_date.toString();
        return role == Qt::EditRole ? QVariant(when) : QVariant(display_date(when));
    }
    case colGage_ID:
        return row.id;
    }
    return {};
}

QVariant TGageTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return field_name(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
