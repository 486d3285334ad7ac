#include "GageTable.h"

#include "DatabaseConnection.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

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

QDateTime to_date_time(const QString &stored)
{
    QDateTime parsed = QDateTime::fromString(stored, Qt::ISODate);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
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

TGageTable::~TGageTable() = default;

QString TGageTable::filter_sql() const
{
    if (!Filtered || Filter.isEmpty())
        return {};
    for (const auto &known : known_filters) {
        if (Filter.compare(QLatin1String(known.expression), Qt::CaseInsensitive) == 0)
            return QLatin1String(known.sql);
    }
    throw EDatabaseError(QStringLiteral("Unsupported filter: ") + Filter);
}

QString TGageTable::select_sql() const
{
    QStringList columns;
    for (int c = 0; c < ColumnCount; ++c)
        columns << field_name(c);
    const QString filter = filter_sql();
    return QStringLiteral("SELECT ") + columns.join(QLatin1Char(',')) + QStringLiteral(" FROM ") +
           TableName + (filter.isEmpty() ? QString() : QStringLiteral(" WHERE ") + filter) +
           QStringLiteral(" ORDER BY ") + IndexFieldNames;
}

void TGageTable::TRows::append(int gage_id, const QByteArrayView (&fields)[ColumnCount])
{
    TRow row{gage_id, {}};
    for (int c = 0; c < ColumnCount; ++c) {
        row.field_start[c] = quint32(text.size());
        text.insert(text.end(), fields[c].begin(), fields[c].end());
    }
    row.field_start[ColumnCount] = quint32(text.size());
    rows.push_back(row);
}

// SQLite straight through its own interface: the list is read at every
// refresh, and Qt's value-by-value copies would cost more than the query.
void TGageTable::load_sqlite(void *handle, TRows &rows) const
{
    auto *db = static_cast<sqlite3 *>(handle);
    const QByteArray sql = select_sql().toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        QByteArrayView fields[ColumnCount];
        for (int c = 0; c < ColumnCount; ++c) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
            fields[c] = QByteArrayView(text, sqlite3_column_bytes(statement, c));
        }
        const bool integer_id = sqlite3_column_type(statement, colGage_ID) == SQLITE_INTEGER;
        rows.append(integer_id ? sqlite3_column_int(statement, colGage_ID) : 0, fields);
    }
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
}

void TGageTable::load_sql(TRows &rows) const
{
    QSqlQuery query(m_connection->db());
    query.setForwardOnly(true);
    if (!query.exec(select_sql()))
        throw EDatabaseError(query.lastError().text());
    while (query.next()) {
        QByteArray texts[ColumnCount];
        for (int c = 0; c < ColumnCount; ++c) {
            const QVariant value = query.value(c);
            texts[c] = value.typeId() == QMetaType::QDateTime
                           ? value.toDateTime().toString(Qt::ISODate).toUtf8()
                           : value.toString().toUtf8();
        }
        bool integer_id = false;
        const int id = query.value(colGage_ID).toInt(&integer_id);
        QByteArrayView fields[ColumnCount];
        std::copy(std::begin(texts), std::end(texts), std::begin(fields));
        rows.append(integer_id ? id : 0, fields);
    }
}

void TGageTable::load()
{
    TRows loaded;
    // A refresh mostly reads what the last one did: room for that up front
    // spares the copies of a growing buffer.
    loaded.rows.reserve(m_rows.size());
    loaded.text.reserve(m_text.size());
    const QSqlDatabase db = m_connection->db();
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (db.driverName() == QLatin1String("QSQLITE") && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        load_sqlite(*static_cast<sqlite3 *const *>(handle.constData()), loaded);
    else
        load_sql(loaded);
    m_rows = std::move(loaded.rows);
    m_text = std::move(loaded.text);
}

QString TGageTable::cell_text(const TRow &row, int column) const
{
    const quint32 start = row.field_start[column];
    return QString::fromUtf8(m_text.data() + start, row.field_start[column + 1] - start);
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
    endResetModel();
}

void TGageTable::Close()
{
    if (!m_active)
        return;
    beginResetModel();
    m_rows.clear();
    m_text = {};
    m_active = false;
    m_release.reset();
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
        m_text = {};
        m_active = false;
        m_release.reset();
        endResetModel();
        throw;
    }
    endResetModel();
}

bool TGageTable::Release(int gage_id)
{
    if (!m_active)
        return false;
    if (!m_release) {
        const QString filter = filter_sql();
        auto query = std::make_unique<QSqlQuery>(m_connection->db());
        if (!query->prepare(QStringLiteral("UPDATE ") + TableName +
                            QStringLiteral(" SET GageUser = ?, CheckedOut = 0 WHERE Gage_ID = ?") +
                            (filter.isEmpty() ? QString() : QStringLiteral(" AND ") + filter)))
            throw EDatabaseError(query->lastError().text());
        m_release = std::move(query);
    }
    // Empty, not null: GageUser holds text.
    m_release->bindValue(0, QStringLiteral(""));
    m_release->bindValue(1, gage_id);
    if (!m_release->exec())
        throw EDatabaseError(m_release->lastError().text());
    return m_release->numRowsAffected() > 0;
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
    if (index.column() != colCheckedOutDate)
        return cell_text(row, index.column());
    const QString stored = cell_text(row, colCheckedOutDate);
    if (stored.isEmpty())
        return stored;
    const QDateTime when = to_date_time(stored);
    if (!when.isValid())
        return stored;
    return role == Qt::EditRole ? QVariant(when) : QVariant(display_date(when));
}

QVariant TGageTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return field_name(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
