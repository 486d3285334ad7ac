// The history window on a log of 1,000,000 returns, against the SQLite C API
// answering the same query for the first screenful into a plain table view:
// opening the window until its first rows are painted and a filter by one
// gage; for the record, the count that follows the first paint and a jump into
// the middle, against the plain statements.

#include "BenchData.h"
#include "BenchProgram.h"
#include "app/HistoryUnit.h"
#include "common/MyAppData.h"
#include "data/HistoryTable.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <optional>

namespace {

constexpr int log_rows = 1000000;
// Rows a maximized window shows at 1080 lines.
constexpr int screenful = 40;
// Two gages with about as many returns as any (ten); the filter goes back and forth.
constexpr int filtered_gages[] = {4242, 77777};

const char first_screen_sql[] =
    "SELECT b.CheckInTime, b.GageID, b.SerialNumber, g.GageDescription, g.GageType, b.GageUser,"
    " b.HeldBy, b.CheckedOutDate FROM Brenmoor b LEFT JOIN gages.GageMaster g"
    " ON g.Gage_ID = b.GageID %1 ORDER BY b.CheckInTime DESC, b.ID DESC LIMIT %2";

QString folder()
{
    static const QString path = bench_history_folder(log_rows);
    return path;
}

void use_bench_folder()
{
    set_data_folder_lookups(lookups_for_folder(folder()));
    init_program_info();
}

// Notes a viewport's paints, so a run can end at the first one with rows.
class TPaintWatch : public QObject
{
public:
    explicit TPaintWatch(QWidget *viewport) { viewport->installEventFilter(this); }
    void reset() { m_painted = false; }
    void wait(const QAbstractItemModel &model)
    {
        while (!m_painted || model.rowCount() == 0)
            QApplication::processEvents();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};

// The least a program does to show the same rows: its own connection with the
// gages attached, one statement, the rows into a plain table view.
class TPlainHistory
{
public:
    TPlainHistory()
    {
        sqlite3_open_v2((folder() + QStringLiteral("checkedout.mdb")).toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READONLY, nullptr);
        const QByteArray attach =
            "ATTACH DATABASE '" + (folder() + QStringLiteral("gages.mdb")).toUtf8() + "' AS gages";
        sqlite3_exec(m_db, attach.constData(), nullptr, nullptr, nullptr);
        m_view.setModel(&m_model);
        m_view.resize(1150, 650);
    }
    ~TPlainHistory() { sqlite3_close(m_db); }
    TPlainHistory(const TPlainHistory &) = delete;
    TPlainHistory &operator=(const TPlainHistory &) = delete;

    QTableView &view() { return m_view; }
    const QStandardItemModel &model() const { return m_model; }

    // The first screenful of all returns, or of one gage's (the window's
    // query for a whole number: the gage id or a serial number of digits).
    void read(std::optional<int> gage)
    {
        const QByteArray sql =
            QString::fromLatin1(first_screen_sql)
                .arg(gage ? QStringLiteral("WHERE b.GageID = ? OR b.SerialNumber = ?") : QString())
                .arg(screenful)
                .toUtf8();
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &statement, nullptr);
        if (gage) {
            const QByteArray text = QByteArray::number(*gage);
            sqlite3_bind_int(statement, 1, *gage);
            sqlite3_bind_text(statement, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        m_model.setRowCount(0);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QList<QStandardItem *> row;
            for (int column = 0; column < 8; ++column)
                row << new QStandardItem(QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                    sqlite3_column_bytes(statement, column)));
            m_model.appendRow(row);
        }
        sqlite3_finalize(statement);
    }

private:
    sqlite3 *m_db = nullptr;
    QStandardItemModel m_model;
    QTableView m_view;
};

void BM_HistoryOpen(benchmark::State &state)
{
    use_bench_folder();
    for (auto _ : state) {
        auto form = std::make_unique<THistoryForm>();
        TPaintWatch watch(form->HistoryGrid->viewport());
        form->OpenHistory();
        form->show();
        watch.wait(*form->HistoryGrid->model());
        state.PauseTiming();
        form.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_SqliteHistoryOpen(benchmark::State &state)
{
    for (auto _ : state) {
        auto plain = std::make_unique<TPlainHistory>();
        TPaintWatch watch(plain->view().viewport());
        plain->read(std::nullopt);
        plain->view().show();
        watch.wait(plain->model());
        state.PauseTiming();
        plain.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_HistoryFilterGage(benchmark::State &state)
{
    use_bench_folder();
    THistoryForm form;
    TPaintWatch watch(form.HistoryGrid->viewport());
    form.OpenHistory();
    form.show();
    watch.wait(*form.HistoryGrid->model());
    size_t turn = 0;
    for (auto _ : state) {
        watch.reset();
        form.FilterEdit->setText(QString::number(filtered_gages[turn++ % 2]));
        form.ApplyFilter();
        watch.wait(*form.HistoryGrid->model());
    }
    state.counters["rows"] = form.HistoryTable->Count();
}

void BM_SqliteHistoryFilterGage(benchmark::State &state)
{
    TPlainHistory plain;
    TPaintWatch watch(plain.view().viewport());
    plain.read(std::nullopt);
    plain.view().show();
    watch.wait(plain.model());
    size_t turn = 0;
    for (auto _ : state) {
        watch.reset();
        plain.read(filtered_gages[turn++ % 2]);
        watch.wait(plain.model());
    }
    state.counters["rows"] = plain.model().rowCount();
}

// What the count after the first paint costs, against the plain COUNT(*).
void BM_HistoryCount(benchmark::State &state)
{
    THistoryTable history;
    history.Open(folder() + QStringLiteral("gages.mdb"),
                 folder() + QStringLiteral("checkedout.mdb"));
    for (auto _ : state) {
        state.PauseTiming();
        history.SetFilter({});
        state.ResumeTiming();
        history.CountRows();
    }
    state.counters["rows"] = double(history.Count());
}

void BM_SqliteCount(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2((folder() + QStringLiteral("checkedout.mdb")).toUtf8().constData(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Brenmoor", -1, &statement, nullptr);
        sqlite3_step(statement);
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

// A drag of the scroll bar into the middle: the page there, read with its offset.
constexpr int middle_row = log_rows / 2;

void BM_HistoryJump(benchmark::State &state)
{
    THistoryTable history;
    history.Open(folder() + QStringLiteral("gages.mdb"),
                 folder() + QStringLiteral("checkedout.mdb"));
    for (auto _ : state) {
        state.PauseTiming();
        history.SetFilter({});
        history.CountRows();
        state.ResumeTiming();
        benchmark::DoNotOptimize(history.index(middle_row, 0).data());
    }
}

void BM_SqliteJump(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2((folder() + QStringLiteral("checkedout.mdb")).toUtf8().constData(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    const int page = THistoryTable::page_size;
    for (auto _ : state) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT ID, CheckInTime, GageID, SerialNumber, GageUser, HeldBy,"
                           " CheckedOutDate FROM Brenmoor ORDER BY CheckInTime DESC, ID DESC"
                           " LIMIT ? OFFSET ?",
                           -1, &statement, nullptr);
        sqlite3_bind_int(statement, 1, page);
        sqlite3_bind_int(statement, 2, middle_row / page * page);
        while (sqlite3_step(statement) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

} // namespace

BENCHMARK(BM_HistoryOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteHistoryOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryFilterGage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteHistoryFilterGage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryJump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteJump)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return run_benchmarks(argc, argv);
}
