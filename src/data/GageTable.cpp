/*
 * Shows the rows of the gage table as a flat Qt table model, with the rows held in a TGageRows
 * read in ascending Gage_ID. load reads the whole list at once, through the native reader when
 * there is one and through Qt otherwise. OpenInBackground instead starts a read on another thread:
 * it hands over the first rows through m_first, then waits on m_go_on before reading the rest, and
 * TakeInFirst and TakeIn bring those rows into the model. When the sort is not ascending Gage_ID,
 * m_order maps each shown row to a read row; an empty m_order means the two are the same. Lookups,
 * refreshes and releases first take in any read still under way, since that read uses the same
 * connection.
 */
#include "GageTable.h"

#include "CalibrationDue.h"
#include "DatabaseConnection.h"
#include "DateText.h"
#include "DaysOut.h"
#include "GageFilter.h"
#include "GageListReader.h"

#include <QCollator>
#include <QDateTime>
#include <QHash>
#include <QSqlError>

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <ranges>
#include <utility>

namespace {

// Indexed by TGageColumn. DaysOut has no stored field; its name serves only the header.
const char *const field_names[TGageTable::ColumnCount] = {
    "GageSN", "GageUser", "GageDescription", "GageType", "CheckedOutDate", "Gage_ID", "DaysOut",
};

// The rows shown before the first paint: a screenful on any screen.
constexpr size_t first_rows = 256;

} // namespace

TGageTable::TGageTable(TDatabaseConnection *connection, QObject *owner)
    : QAbstractTableModel(owner), m_connection(connection), m_release(*connection)
{
    setObjectName(QStringLiteral("GageMasterTable"));
}

// Cuts a long text to display_limit - 1 characters plus an ellipsis, so the result is exactly
// display_limit characters. A high surrogate left without its low half is dropped first, giving
// one character fewer.
QString TGageTable::shown_text(QString text)
{
    if (text.size() <= display_limit)
        return text;
    text.truncate(display_limit - 1);
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text + QChar(0x2026);
}

QString TGageTable::field_name(int column)
{
    return QLatin1String(field_names[column]);
}

TGageTable::~TGageTable()
{
    stop_reading();
}

// Empty when filtering is off or there is no filter; select_sql then adds no WHERE.
QString TGageTable::filter_sql() const
{
    if (!Filtered || Filter.isEmpty())
        return {};
    return ::filter_sql(Filter);
}

// The columns are listed in the order TGageRows stores fields: the stored columns, then
// CalibrationDue when the table has it. ORDER BY Gage_ID gives the read order that apply_sort and
// read_row_of rely on.
QString TGageTable::select_sql() const
{
    QStringList columns;
    for (int c = 0; c < StoredColumnCount; ++c)
        columns << field_name(c);
    // A table without the column gives rows without the field: the readers
    // leave it empty, at no cost per row.
    if (has_calibration())
        columns << QLatin1String(calibration_due_column);
    const QString filter = filter_sql();
    return QStringLiteral("SELECT ") + columns.join(QLatin1Char(',')) + QStringLiteral(" FROM ") +
           TableName + (filter.isEmpty() ? QString() : QStringLiteral(" WHERE ") + filter) +
           QStringLiteral(" ORDER BY Gage_ID");
}

// The old rows are emptied into room and recycled, so the new list is written into their memory.
// If the read throws, m_data stays empty, and a QSqlError becomes the connection's own error type.
void TGageTable::load()
{
    const TGageListReader reader = native_list_reader(*m_connection);
    // Read inside a model reset: the rows shown so far make room for the new.
    TGageRows room = std::exchange(m_data, {});
    room.recycle();
    try {
        m_data = reader.read
                     ? reader.read(reader.handle, select_sql().toUtf8(), nullptr, std::move(room),
                                   &m_list_query)
                     : read_list_through_qt(m_connection->db(), select_sql(), std::move(room));
    } catch (const QSqlError &error) {
        throw m_connection->error(error);
    }
    apply_sort();
}

// Asked of the database once, then cached; Close and forget reset the cache, so the next read
// checks the table again.
bool TGageTable::has_calibration() const
{
    if (!m_has_calibration)
        m_has_calibration = has_calibration_due(*m_connection, TableName);
    return *m_has_calibration;
}

// A missing or unreadable date gives no count, both for display and for sorting.
std::optional<int> TGageTable::days_out_of(size_t read) const
{
    const TWallTime when = stored_wall_time(cell_text(read, colCheckedOutDate));
    if (!when.isValid())
        return std::nullopt;
    return days_out(when.date, local_today());
}

// DaysOut is computed and a numeric Gage_ID is formatted; a Gage_ID stored as text falls through
// to its stored bytes, like every other column.
QString TGageTable::cell_text(size_t read, int column) const
{
    if (column == colDaysOut) {
        const std::optional<int> days = days_out_of(read);
        return days ? QString::number(*days) : QString();
    }
    if (column == colGage_ID) {
        if (const std::optional<qint64> gage_id = m_data.gage_id(read))
            return QString::number(*gage_id);
    }
    return m_data.field(read, column).text();
}

void TGageTable::RequireColumns() const
{
    m_connection->require_columns(TableName,
                                  {"Gage_ID", "GageSN", "GageUser", "GageDescription", "GageType",
                                   "CheckedOutDate", "CheckedOut", "Active"});
}

// If load throws, the reset is still ended to balance beginResetModel; the model then has no rows
// and stays inactive.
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

// Falls back to a blocking Open when there is no native reader or it cannot run on another thread.
// The query text is built here, on the caller's thread, because select_sql may ask the connection
// about the calibration column. m_active is set at once, so a second Open or OpenInBackground
// returns early.
void TGageTable::OpenInBackground()
{
    if (m_active)
        return;
    const TGageListReader reader = native_list_reader(*m_connection);
    // A library built without threads cannot share a connection with a reader.
    if (!reader.read || !reader.threads) {
        Open();
        return;
    }
    std::promise<TGageRows> first;
    m_first = first.get_future();
    m_go_on.emplace();
    m_reading = std::async(std::launch::async,
                           [reader, sql = select_sql().toUtf8(), first = std::move(first),
                            go_on = m_go_on->get_future()]() mutable {
                               TFirstRows hand_over{first_rows, std::move(first), std::move(go_on)};
                               try {
                                   return reader.read(reader.handle, sql, &hand_over, {}, nullptr);
                               } catch (...) {
                                   // An error before the first rows are handed over is passed on
                                   // through the first promise, so TakeInFirst gets the real error
                                   // rather than a broken promise. The error is then rethrown so
                                   // that m_reading carries it too.
                                   if (!hand_over.handed_over)
                                       hand_over.rows.set_exception(std::current_exception());
                                   throw;
                               }
                           });
    m_active = true;
}

void TGageTable::go_on_reading()
{
    // A promise can be set only once, so it is reset after setting; later calls then do nothing.
    if (m_go_on) {
        m_go_on->set_value();
        m_go_on.reset();
    }
}

void TGageTable::stop_reading()
{
    // The reader is released first: a reader waiting to go on after its first rows would otherwise
    // never finish, and destroying its async future below would block forever.
    go_on_reading();
    m_first = {};
    // Waits for a read under way, which still uses the connection; its rows
    // and error go unused.
    m_reading = {};
}

TGageRows TGageTable::wait_for(std::future<TGageRows> &rows)
{
    // On any read error, the reader is stopped and the model emptied and made inactive before the
    // error is rethrown.
    const auto close = [this] {
        stop_reading();
        beginResetModel();
        forget();
        endResetModel();
    };
    try {
        return rows.get();
    } catch (const QSqlError &error) {
        close();
        throw m_connection->error(error);
    } catch (...) {
        close();
        throw;
    }
}

void TGageTable::TakeInFirst()
{
    if (!m_first.valid())
        return;
    // When not in_read_order, all rows are taken in at once instead of the first rows alone.
    if (!in_read_order()) {
        TakeIn();
        return;
    }
    TGageRows rows = wait_for(m_first);
    beginResetModel();
    m_data = std::move(rows);
    apply_sort();
    endResetModel();
}

void TGageTable::TakeIn()
{
    if (!m_reading.valid())
        return;
    // m_first is invalid once the first rows are in m_data; otherwise they are still waiting and
    // are joined with the rest here.
    const bool first_shown = !m_first.valid();
    TGageRows rows = first_shown ? TGageRows() : wait_for(m_first);
    // Must come before waiting on m_reading, which would otherwise wait on a reader that is itself
    // waiting for this signal.
    go_on_reading();
    rows.append(wait_for(m_reading));
    // Example: with 256 rows shown and 1,000 more read, rows 256 to 1255 are inserted. Any sort
    // order instead resets the whole model, because the new rows land among the old.
    if (first_shown && m_order.empty()) {
        // Below the rows shown: what is selected and where the list stands stay.
        if (rows.size() == 0)
            return;
        const int shown = int(m_data.size());
        beginInsertRows({}, shown, shown + int(rows.size()) - 1);
        m_data.append(std::move(rows));
        endInsertRows();
        return;
    }
    beginResetModel();
    m_data.append(std::move(rows));
    apply_sort();
    endResetModel();
}

void TGageTable::Close()
{
    // The background read is stopped first, since it still uses the connection being released.
    stop_reading();
    // Prepared statements go before their connection does, open or not:
    // a check-in prepares them without reading the list.
    m_release.Reset();
    m_list_query.clear();
    m_has_calibration.reset();
    if (!m_active)
        return;
    beginResetModel();
    forget();
    endResetModel();
}

void TGageTable::forget()
{
    m_has_calibration.reset();
    m_data = {};
    m_order.clear();
    m_active = false;
    m_release.Reset();
    m_list_query.clear();
}

void TGageTable::Refresh()
{
    // Any background read is finished first, so it is not using the connection while load reads.
    TakeIn();
    if (!m_active)
        return;
    beginResetModel();
    try {
        load();
    } catch (...) {
        forget();
        endResetModel();
        throw;
    }
    endResetModel();
}

void TGageTable::LockForRelease(const std::vector<qint64> &gage_ids)
{
    m_release.LockForRelease(TableName, gage_ids);
}

TGageTable::TReleased TGageTable::Release(qint64 gage_id)
{
    // Taking in the rows still being read first keeps the connection free for the release.
    TakeIn();
    return m_release.Release(
        TableName, [this] { return filter_sql(); }, gage_id);
}

void TGageTable::apply_sort()
{
    // An empty m_order means shown row equals read row; that is the case for ascending Gage_ID,
    // the order the rows are read in.
    m_order.clear();
    // The rows are read in ascending Gage_ID.
    if (m_sort_column == colGage_ID && m_sort_order == Qt::AscendingOrder)
        return;
    m_order.resize(m_data.size());
    std::iota(m_order.begin(), m_order.end(), quint32(0));
    if (m_sort_column == colGage_ID) {
        // Descending Gage_ID reverses the read order, which puts ids stored as text, read last,
        // first.
        std::reverse(m_order.begin(), m_order.end());
        return;
    }
    const bool descending = m_sort_order == Qt::DescendingOrder;
    // Wraps an ascending less and swaps its arguments for descending order. Since stable_sort
    // keeps equal keys in read order, ties stay in ascending Gage_ID order either way.
    const auto by = [descending](const auto &less) {
        return [&less, descending](quint32 a, quint32 b) {
            return descending ? less(b, a) : less(a, b);
        };
    };
    if (m_sort_column == colDaysOut) {
        // Rows without a date first, as the least out.
        std::vector<int> days(m_data.size());
        for (size_t read = 0; read < m_data.size(); ++read)
            days[read] = days_out_of(read).value_or(std::numeric_limits<int>::min());
        const auto less = [&days](quint32 a, quint32 b) { return days[a] < days[b]; };
        std::stable_sort(m_order.begin(), m_order.end(), by(less));
        return;
    }
    if (m_sort_column == colCheckedOutDate) {
        // Stored as ISO text: its bytes sort by time.
        const auto less = [this](quint32 a, quint32 b) {
            const TGageField x = m_data.field(a, colCheckedOutDate);
            const TGageField y = m_data.field(b, colCheckedOutDate);
            // Both fields are named locals because bytes() is only allowed on a living field; a
            // packed date's text lives inside the field. Empty dates sort first.
            return x.bytes() < y.bytes();
        };
        std::stable_sort(m_order.begin(), m_order.end(), by(less));
        return;
    }
    // One sort key per row, made once before sorting. Numeric mode puts "CAL-9" before "CAL-10",
    // and case is ignored.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(m_data.size());
    for (size_t read = 0; read < m_data.size(); ++read)
        keys.push_back(collator.sortKey(cell_text(read, m_sort_column)));
    const auto less = [&keys](quint32 a, quint32 b) { return keys[a].compare(keys[b]) < 0; };
    std::stable_sort(m_order.begin(), m_order.end(), by(less));
}

void TGageTable::sort(int column, Qt::SortOrder order)
{
    // Out-of-range columns and an unchanged sort are ignored, sending no layout signals.
    if (column < 0 || column >= ColumnCount || (column == m_sort_column && order == m_sort_order))
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<quint32> before = std::move(m_order);
    m_sort_column = column;
    m_sort_order = order;
    apply_sort();
    // Selected and current rows follow their gages.
    const QModelIndexList from = persistentIndexList();
    if (!from.isEmpty()) {
        std::vector<int> shown(m_data.size());
        for (size_t r = 0; r < shown.size(); ++r)
            shown[m_order.empty() ? r : m_order[r]] = int(r);
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from) {
            // The old order maps each index's old shown row back to its read row; the new shown
            // row is then looked up from that read row.
            const size_t read = before.empty() ? size_t(index.row()) : before[size_t(index.row())];
            to.append(this->index(shown[read], index.column()));
        }
        changePersistentIndexList(from, to);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<int> TGageTable::shown_rows() const
{
    // Stays empty when m_order is empty; callers then use the read row as the shown row.
    std::vector<int> shown;
    if (!m_order.empty()) {
        shown.resize(m_order.size());
        for (size_t r = 0; r < m_order.size(); ++r)
            shown[m_order[r]] = int(r);
    }
    return shown;
}

// The rows are read in ascending Gage_ID, whole numbers first (SQLite puts
// texts after numbers): a whole-number id is looked up by halving.
std::optional<size_t> TGageTable::read_row_of(qint64 gage_id) const
{
    // Ids stored as text have no number, so the predicate is false for them, just as for numbers
    // at or above gage_id. Example: with ids 1, 3, 7, "X", looking up 7 gives 2, a match; looking
    // up 5 also gives 2, where id 7 does not match, so there is no row.
    const size_t found = *std::ranges::partition_point(
        std::views::iota(size_t(0), m_data.size()), [this, gage_id](size_t read) {
            const std::optional<qint64> id = m_data.gage_id(read);
            return id && *id < gage_id;
        });
    if (found < m_data.size() && m_data.gage_id(found) == gage_id)
        return found;
    return std::nullopt;
}

std::vector<int> TGageTable::FindRows(const std::vector<qint64> &gage_ids)
{
    TakeIn();
    const std::vector<int> shown = shown_rows();
    // A gage that is not found keeps -1 in its slot.
    std::vector<int> rows(gage_ids.size(), -1);
    for (size_t i = 0; i < gage_ids.size(); ++i) {
        if (const std::optional<size_t> read = read_row_of(gage_ids[i]))
            rows[i] = shown.empty() ? int(*read) : shown[*read];
    }
    return rows;
}

std::vector<int> TGageTable::FindRows(const std::vector<TGageKey> &gages)
{
    TakeIn();
    const std::vector<int> shown = shown_rows();
    const auto shown_row = [&shown](size_t read) {
        return shown.empty() ? int(read) : shown[read];
    };
    std::vector<int> rows(gages.size(), -1);
    // Text keys, and numbers with no numeric row, are gathered here and matched by one pass over
    // the rows whose id is stored as text. The same key asked twice fills both slots; if several
    // rows match, the last one read wins.
    std::multimap<TGageKey, size_t> texts;
    for (size_t i = 0; i < gages.size(); ++i) {
        const qint64 *number = std::get_if<qint64>(&gages[i]);
        const std::optional<size_t> read = number ? read_row_of(*number) : std::nullopt;
        if (read)
            rows[i] = shown_row(*read);
        else
            texts.emplace(gages[i], i); // an id stored as text
    }
    if (texts.empty())
        return rows;
    for (size_t read = 0; read < m_data.size(); ++read) {
        if (m_data.gage_id(read))
            continue;
        // key_of turns a whole number stored as text into a number key, so a number asked for can
        // match such a row here.
        const auto [first, last] = texts.equal_range(key_of(read));
        for (auto gage = first; gage != last; ++gage)
            rows[gage->second] = shown_row(read);
    }
    return rows;
}

std::optional<qint64> TGageTable::GageId(int row) const
{
    if (row < 0 || row >= int(m_data.size()))
        return std::nullopt;
    // row is a shown row; read_row maps it to the read row.
    return m_data.gage_id(read_row(row));
}

TGageKey TGageTable::key_of(size_t read) const
{
    if (const std::optional<qint64> gage_id = m_data.gage_id(read))
        return *gage_id;
    // A whole number stored as text is the same gage to a check-in.
    const QString text = m_data.field(read, colGage_ID).text();
    bool whole = false;
    // The text is trimmed and read in base 10: " 42 " becomes the number 42, while "42a" stays
    // text.
    const qint64 number = text.trimmed().toLongLong(&whole, 10);
    return whole ? TGageKey(number) : TGageKey(text);
}

TGageKey TGageTable::key_of(const QVariant &key_role_data)
{
    // The reverse of GageKeyRole, which stores a qint64 key as LongLong and a text key as a
    // string.
    if (key_role_data.typeId() == QMetaType::LongLong)
        return key_role_data.toLongLong();
    return key_role_data.toString();
}

int TGageTable::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_data.size());
}

int TGageTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TGageTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_data.size()))
        return {};
    const size_t read = read_row(index.row());
    const int column = index.column();
    switch (role) {
    case StoredTextRole:
        return cell_text(read, column);
    case GageKeyRole:
        return std::visit([](const auto &key) { return QVariant::fromValue(key); }, key_of(read));
    case CalibrationDueRole:
        return stored_due_date(m_data.field(read, gage_field_calibration_due).text());
    case Qt::ToolTipRole: {
        // Only a cut text needs its whole self in the tooltip.
        if (column == colDaysOut)
            return {};
        const TGageField field = m_data.field(read, column);
        const QByteArrayView bytes = field.bytes();
        // The byte count is checked first because it is cheap: a UTF-8 text with no more bytes
        // than display_limit cannot have more characters than that.
        if (column == colGage_ID || bytes.size() <= display_limit)
            return {};
        const QString text = QString::fromUtf8(bytes);
        return text.size() > display_limit ? QVariant(text) : QVariant();
    }
    case Qt::DisplayRole:
    case Qt::EditRole:
        break;
    default:
        return {};
    }
    if (column == colDaysOut) {
        const std::optional<int> days = days_out_of(read);
        if (!days)
            return {};
        return role == Qt::EditRole ? QVariant(*days) : QVariant(QString::number(*days));
    }
    if (column != colCheckedOutDate) {
        // A numeric Gage_ID is formatted from its number; an id stored as text is clipped and cut
        // like any other text.
        if (column == colGage_ID && m_data.gage_id(read))
            return cell_text(read, column);
        // Painting cost must not follow the text's length: at most four bytes
        // per shown character are decoded, which is more than display_limit
        // characters whenever the text is longer.
        const TGageField field = m_data.field(read, column);
        const QByteArrayView bytes = field.bytes();
        return shown_text(
            QString::fromUtf8(bytes.first(std::min(bytes.size(), qsizetype(display_limit) * 4))));
    }
    // An empty date shows empty. A date that cannot be read shows its stored text, cut to
    // display_limit. EditRole gives a QDateTime, which sorts and edits as a time.
    const QString stored = cell_text(read, colCheckedOutDate);
    if (stored.isEmpty())
        return stored;
    const TWallTime when = stored_wall_time(stored);
    if (!when.isValid())
        return stored.left(display_limit);
    return role == Qt::EditRole ? QVariant(QDateTime(when.date, when.time))
                                : QVariant(display_date(when));
}

QVariant TGageTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return field_name(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::optional<TGageTable::TFound> TGageTable::FindGage(const QString &code)
{
    TakeIn();
    return m_release.FindGage(TableName, code);
}
