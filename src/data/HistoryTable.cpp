/*
 * Serves the check-in history to a Qt view without reading it all. SetFilter reads only the first
 * page, and CountRows later grows the row count to the full total. record() loads pages of
 * page_size rows on demand into m_pages, a cache of at most kept_pages pages. Gage descriptions
 * gathered while reading stay in m_descriptions for later pages. A failed page read turns into a
 * queued ReadFailed signal instead of an exception, because it happens during painting.
 */
#include "HistoryTable.h"

#include "DatabaseConnection.h"
#include "DateText.h"
#include "GageTable.h"

#include <QTextStream>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Pages kept while the window scrolls.
constexpr size_t kept_pages = 64;

// A date as people read it; text that is no date as it is.
QString shown_date(const QVariant &stored)
{
    const TWallTime when = stored_wall_time(stored);
    return when.isValid() ? display_date(when) : stored.toString();
}

} // namespace

THistoryTable::THistoryTable(QObject *owner) : QAbstractTableModel(owner)
{
    setObjectName(QStringLiteral("HistoryTable"));
}

THistoryTable::~THistoryTable() = default;

void THistoryTable::Open(const QString &gages_database, const QString &checked_database)
{
    // Close runs first, so if m_query.Open throws, the model is already empty, inactive and has no
    // databases.
    Close();
    m_query.Open(gages_database, checked_database);
    m_databases = {gages_database, checked_database};
    m_active = true;
}

void THistoryTable::Close()
{
    beginResetModel();
    m_pages.clear();
    m_descriptions.clear();
    m_rows = 0;
    m_count = -1;
    m_active = false;
    m_query.Close();
    m_databases = {};
    endResetModel();
}

std::vector<THistoryRecord> THistoryTable::read_page(qint64 page) const
{
    std::vector<THistoryRecord> rows =
        m_query.ReadPage(m_filter, page * page_size, page_size, m_descriptions);
    ++m_pages_read;
    return rows;
}

void THistoryTable::SetFilter(const THistoryFilter &filter)
{
    beginResetModel();
    m_filter = filter;
    m_pages.clear();
    m_descriptions.clear();
    m_pages_read = 0;
    m_rows = 0;
    m_count = -1;
    if (m_active) {
        try {
            // Pending check-in rows are written to the log before the first page is read, so those
            // returns show up in it.
            m_query.FinishPending();
            m_pages[0] = read_page(0);
        } catch (...) {
            // The reset is finished before rethrowing, so the view is never left inside
            // beginResetModel, and it sees zero rows.
            m_pages.clear();
            endResetModel();
            throw;
        }
        m_rows = int(m_pages[0].size());
        // A short first page is the whole result. For example, 40 rows means a count of 40 with no
        // Count query, and CountRows then returns at once.
        if (m_rows < page_size)
            m_count = m_rows;
    }
    endResetModel();
    if (m_count >= 0)
        emit CountChanged(m_count);
}

void THistoryTable::CountRows()
{
    if (!m_active || m_count >= 0)
        return;
    const qint64 count = m_query.Count(m_filter);
    // Qt models count rows as int, so the view gets at most INT_MAX rows, while m_count keeps the
    // full total.
    const int rows = int(std::min<qint64>(count, INT_MAX));
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        // Rows went away since the first page was read.
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    m_count = count;
    emit CountChanged(m_count);
}

void THistoryTable::report(const EDatabaseError &error) const
{
    // Told from the event loop: a read may fail while the grid paints.
    auto *self = const_cast<THistoryTable *>(this);
    QMetaObject::invokeMethod(
        self,
        [self, title = error.title(), text = error.text(), foreseen = error.foreseen()] {
            emit self->ReadFailed(title, text, foreseen);
        },
        Qt::QueuedConnection);
}

const THistoryRecord *THistoryTable::record(int row) const
{
    // For example, row 300 with page_size 128 is page 2, at index 44 within that page.
    const qint64 page = row / page_size;
    auto found = m_pages.find(page);
    if (found == m_pages.end()) {
        // Eviction happens before the new page is added, so the cache never holds more than
        // kept_pages pages.
        if (m_pages.size() >= kept_pages) {
            // The page farthest from the one wanted goes.
            const auto farthest = std::max_element(
                m_pages.begin(), m_pages.end(), [page](const auto &a, const auto &b) {
                    return std::abs(a.first - page) < std::abs(b.first - page);
                });
            m_pages.erase(farthest);
        }
        std::vector<THistoryRecord> rows;
        try {
            rows = read_page(page);
        } catch (const EDatabaseError &error) {
            // Kept empty: the grid asks again at every paint.
            report(error);
        }
        found = m_pages.emplace(page, std::move(rows)).first;
    }
    const size_t at = size_t(row % page_size);
    // A page may come back shorter than the row count, for example when rows were deleted after
    // counting. The missing rows give null here, so data() shows them empty.
    return at < found->second.size() ? &found->second[at] : nullptr;
}

qint64 THistoryTable::WriteCsv(const THistoryFilter &filter, Qt::SortOrder order,
                               QTextStream &out) const
{
    return m_query.WriteCsv(filter, order, out);
}

QString THistoryTable::column_title(int column)
{
    static const char *const titles[ColumnCount] = {
        "Checked In", "Gage ID", "Serial Number", "Description", "Type",
        "Operator",   "Worker",  "Checked Out",   "Lent By",       "Calibration Due",
    };
    // The column must be in 0..ColumnCount-1. headerData checks this before calling, and this
    // function does not.
    return QLatin1String(titles[column]);
}

int THistoryTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int THistoryTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant THistoryTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != StoredTextRole))
        return {};
    const THistoryRecord *row = record(index.row());
    if (!row)
        return {};
    QString text;
    switch (index.column()) {
    case colCheckInTime:
    case colCheckedOutDate: {
        const QVariant &date =
            index.column() == colCheckInTime ? row->check_in_time : row->checked_out_date;
        // The stored role returns the date in file form, not the display form used below.
        if (role == StoredTextRole)
            return file_text(date);
        text = shown_date(date);
        break;
    }
    case colGageID:
        text = row->gage_id.toString();
        break;
    case colSerialNumber:
        text = row->serial;
        break;
    case colDescription:
        text = row->description;
        break;
    case colType:
        text = row->type;
        break;
    case colOperator:
        text = row->user;
        break;
    case colWorker:
        text = row->held_by;
        break;
    case colLentBy:
        text = row->lent_by;
        break;
    case colCalibrationDue:
        text =
            row->calibration_due.isValid() ? row->calibration_due.toString(Qt::ISODate) : QString();
        break;
    default:
        return {};
    }
    if (role == StoredTextRole)
        return text;
    if (role == Qt::ToolTipRole)
        return text.size() > TGageTable::display_limit ? QVariant(text) : QVariant();
    return TGageTable::shown_text(text);
}

QVariant THistoryTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return column_title(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
