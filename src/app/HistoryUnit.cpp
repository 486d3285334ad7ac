/*
 * Builds the check-in history window: a filter row, a read-only table bound to a THistoryTable,
 * and labels for the count, the pending log rows and the export result. Typing and date changes
 * restart one single-shot timer, so the filter applies once the pause ends; Return and the check
 * boxes apply it at once. OpenHistory opens the tables at the stored database paths, reopening
 * only when they differ, then applies the filter. The row count is asked for apart from the rows,
 * after the grid's first paint. Foreseen database errors become one message at a time; the others
 * are thrown on.
 */
#include "HistoryUnit.h"

#include "BusyCursor.h"
#include "CheckInOpsUI.h"
#include "WidgetTools.h"
#include "common/MyFileOpsFMX.h"
#include "data/CheckInOps.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/GageTable.h"
#include "data/HistoryTable.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

THistoryForm *HistoryForm = nullptr;

namespace {

// How long typing may pause before the filter is applied.
constexpr int typing_pause_ms = 300;

// Each date edit is shown in a year-month-day form with a calendar popup and starts disabled; its
// check box enables it through the toggled connection in the constructor.
QDateEdit *date_edit(QDateEdit *edit, const QDate &date)
{
    edit->setDate(date);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    edit->setEnabled(false);
    return edit;
}

// Widths to start with; the last column takes what is left.
const int column_widths[THistoryTable::ColumnCount] = {130, 80, 120, 240, 110, 130, 130, 130, 130, 110};

} // namespace

// The From edit starts one month before today and the To edit at today; neither bounds the rows
// until its check box is ticked.
THistoryForm::THistoryForm(TDataModule1 *data, QWidget *parent)
    : QWidget(parent, Qt::Window), FilterEdit(named(new QLineEdit(this), "FilterEdit")),
      FromCheckBox(named(new QCheckBox(QStringLiteral("From"), this), "FromCheckBox")),
      FromDateEdit(named(date_edit(new QDateEdit(this), QDate::currentDate().addMonths(-1)),
                         "FromDateEdit")),
      ToCheckBox(named(new QCheckBox(QStringLiteral("To"), this), "ToCheckBox")),
      ToDateEdit(named(date_edit(new QDateEdit(this), QDate::currentDate()), "ToDateEdit")),
      RefreshButton(named(new QPushButton(QStringLiteral("Refresh"), this), "RefreshButton")),
      CountLabel(named(new QLabel(this), "CountLabel")),
      ExportButton(named(new QPushButton(QStringLiteral("Export CSV..."), this), "ExportButton")),
      HistoryGrid(named(new QTableView(this), "HistoryGrid")),
      StatusLabel(named(new QLabel(this), "StatusLabel")),
      PendingLabel(named(new QLabel(this), "PendingLabel")), HistoryTable(new THistoryTable(this)),
      m_typing(new QTimer(this)), m_following(new QTimer(this))
{
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(QStringLiteral("Check-In History"));
    resize(1150, 650);

    auto *find_label = named(new QLabel(QStringLiteral("Find:"), this), "FindLabel");
    find_label->setBuddy(FilterEdit);
    FilterEdit->setPlaceholderText(QStringLiteral("Gage ID, serial number, operator or worker"));
    FilterEdit->setClearButtonEnabled(true);
    FilterEdit->setMinimumWidth(300);

    auto *filter_row = new QHBoxLayout;
    filter_row->addWidget(find_label);
    filter_row->addWidget(FilterEdit, 1);
    filter_row->addSpacing(12);
    filter_row->addWidget(FromCheckBox);
    filter_row->addWidget(FromDateEdit);
    filter_row->addWidget(ToCheckBox);
    filter_row->addWidget(ToDateEdit);
    filter_row->addSpacing(12);
    filter_row->addWidget(RefreshButton);
    filter_row->addStretch();
    filter_row->addWidget(CountLabel);
    filter_row->addSpacing(12);
    filter_row->addWidget(ExportButton);

    // Rows of one height, and no column sized to its contents: either would
    // read every row of the log.
    HistoryGrid->setModel(HistoryTable);
    HistoryGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    HistoryGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HistoryGrid->setWordWrap(false);
    HistoryGrid->verticalHeader()->hide();
    HistoryGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    HistoryGrid->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < THistoryTable::ColumnCount; ++column)
        HistoryGrid->setColumnWidth(column, column_widths[column]);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filter_row);
    layout->addWidget(HistoryGrid, 1);
    layout->addWidget(StatusLabel);
    PendingLabel->setWordWrap(true);
    layout->addWidget(PendingLabel);

    // Every text or date change restarts the timer, so a burst of keys gives one ApplyFilter 300
    // ms after the last of them.
    m_typing->setSingleShot(true);
    m_typing->setInterval(typing_pause_ms);
    connect(m_typing, &QTimer::timeout, this, &THistoryForm::ApplyFilter);
    connect(FilterEdit, &QLineEdit::textChanged, m_typing, qOverload<>(&QTimer::start));
    connect(FilterEdit, &QLineEdit::returnPressed, this, &THistoryForm::ApplyFilter);
    connect(FromDateEdit, &QDateEdit::dateChanged, m_typing, qOverload<>(&QTimer::start));
    connect(ToDateEdit, &QDateEdit::dateChanged, m_typing, qOverload<>(&QTimer::start));
    // A box enables its edit and applies the filter at once, since it changes which bounds
    // CurrentFilter sets.
    for (auto [box, edit] : {std::pair{FromCheckBox, FromDateEdit}, {ToCheckBox, ToDateEdit}}) {
        connect(box, &QCheckBox::toggled, edit, &QDateEdit::setEnabled);
        connect(box, &QCheckBox::toggled, this, &THistoryForm::ApplyFilter);
    }
    connect(RefreshButton, &QPushButton::clicked, this, &THistoryForm::RefreshButtonClick);
    connect(ExportButton, &QPushButton::clicked, this, &THistoryForm::ExportButtonClick);
    connect(HistoryTable, &THistoryTable::CountChanged, this, &THistoryForm::ShowCount);
    // Paints of the grid's viewport reach eventFilter, which starts the row count.
    HistoryGrid->viewport()->installEventFilter(this);
    connect(HistoryTable, &THistoryTable::ReadFailed, this, &THistoryForm::ReadFailed);
    // A check-in here or a station's request re-reads the list; the history
    // follows once that is done, once however often the list was reset.
    m_following->setSingleShot(true);
    m_following->setInterval(0);
    // A hidden form skips the re-read.
    connect(m_following, &QTimer::timeout, this, [this] {
        if (isVisible())
            OpenHistory();
    });
    if (data)
        connect(data->GageMasterTable, &QAbstractItemModel::modelReset, m_following,
                qOverload<>(&QTimer::start));
}

bool THistoryForm::OpenHistory()
{
    const std::pair<QString, QString> paths = load_database_paths();
    // An open table on the same paths is not reopened; only the filter is applied again, which
    // reads its rows anew.
    if (!HistoryTable->Active() || HistoryTable->Databases() != paths) {
        try {
            with_busy_cursor([&] { HistoryTable->Open(paths.first, paths.second); });
        } catch (const EDatabaseError &error) {
            // ShowCount first, so the count label matches the table as the failed open left it.
            ShowCount();
            ReadFailed(error.title(), error.text(), error.foreseen());
            return false;
        }
    }
    ApplyFilter();
    // This tells whether the table is open, not whether the filter's read succeeded: ApplyFilter
    // reports its own failure.
    return HistoryTable->Active();
}

THistoryFilter THistoryForm::CurrentFilter() const
{
    THistoryFilter filter;
    filter.text = FilterEdit->text();
    // Since is the start of the From day, inclusive; until is midnight after the To day, so a To
    // date of the 5th sets the bound at the 6th, 00:00, and the whole of the 5th passes.
    if (FromCheckBox->isChecked())
        filter.since = FromDateEdit->date().startOfDay();
    // The day is taken whole.
    if (ToCheckBox->isChecked())
        filter.until = ToDateEdit->date().addDays(1).startOfDay();
    return filter;
}

void THistoryForm::ApplyFilter()
{
    // Stopping the timer keeps a typing pause still running from applying the same filter again;
    // clearing m_counting lets the next paint count the rows for the new filter.
    m_typing->stop();
    m_counting = false;
    try {
        with_busy_cursor([this] { HistoryTable->SetFilter(CurrentFilter()); });
    } catch (const EDatabaseError &error) {
        ShowCount();
        ReadFailed(error.title(), error.text(), error.foreseen());
        return;
    }
    // Read after SetFilter, so the notice matches the rows just read.
    PendingLabel->setText(HistoryTable->PendingNotice());
    ShowCount();
}

bool THistoryForm::eventFilter(QObject *watched, QEvent *event)
{
    // The rows are counted once the first of them are on screen: on a long
    // log the count takes longer than the page they come from.
    if (watched == HistoryGrid->viewport() && event->type() == QEvent::Paint && !m_counting &&
        HistoryTable->Active() && HistoryTable->Count() < 0) {
        // Once per filter: a count that failed is not tried again at every paint.
        m_counting = true;
        // The count runs from the event loop once this paint is done, not inside it. A failure
        // leaves m_counting set, so it waits for the next filter.
        QTimer::singleShot(0, this, [this] {
            try {
                HistoryTable->CountRows();
            } catch (const EDatabaseError &error) {
                ReadFailed(error.title(), error.text(), error.foreseen());
            }
        });
    }
    return QWidget::eventFilter(watched, event);
}

void THistoryForm::ShowCount()
{
    // A negative count means not counted yet; a closed table clears the label whatever the count
    // holds.
    const qint64 count = HistoryTable->Count();
    if (!HistoryTable->Active())
        CountLabel->clear();
    else if (count < 0)
        CountLabel->setText(QStringLiteral("Counting..."));
    else
        CountLabel->setText(QLocale().toString(count) +
                            (count == 1 ? QStringLiteral(" return") : QStringLiteral(" returns")));
}

void THistoryForm::ReadFailed(const QString &title, const QString &text, bool foreseen)
{
    // An unforeseen error is rethrown as a new EDatabaseError with its text only; the title and
    // the foreseen flag go.
    if (!foreseen)
        throw EDatabaseError(text);
    // Reads go on while the message is open: one message at a time.
    if (m_telling_failure)
        return;
    m_telling_failure = true;
    show_msg(title, text, 0);
    // Cleared once the message closes, so the next failure is shown again.
    m_telling_failure = false;
}

void THistoryForm::RefreshButtonClick()
{
    OpenHistory();
}

void THistoryForm::ExportButtonClick()
{
    const QString path = pick_save_file(
        QStringLiteral("Export History"), QStringLiteral("CSV"), QStringLiteral("csv"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // An empty path, the dialog cancelled, ends without writing anything.
    if (path.isEmpty())
        return;
    // Written whole or not at all: an export that fails leaves no half file.
    QSaveFile file(path);
    qint64 rows = 0;
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        QTextStream out(&file);
        try {
            with_busy_cursor([&] {
                // The export uses the filter the table holds, not the boxes as they stand, which
                // may still wait out a typing pause; rows are written newest first.
                rows = HistoryTable->WriteCsv(HistoryTable->Filter(), Qt::DescendingOrder, out);
            });
        } catch (const EDatabaseError &error) {
            // Cancelling drops what was written so far, so the target file is left as it was.
            file.cancelWriting();
            ReadFailed(error.title(), QStringLiteral("Nothing was exported. ") + error.text(),
                       error.foreseen());
            return;
        }
        // Both must hold: a stream error skips the commit, and an uncommitted QSaveFile discards
        // its temporary file.
        written = out.status() == QTextStream::Ok && file.commit();
    }
    // A failed open lands here too, and file.errorString names its reason.
    if (!written) {
        show_msg(QStringLiteral("Export Failed"),
                 QStringLiteral("Cannot write %1 (%2). Choose a folder you may write to.")
                     .arg(path, file.errorString()),
                 0);
        return;
    }
    // The count is what WriteCsv returned: with one row the message reads "1 return".
    StatusLabel->setText(QStringLiteral("Exported %1 %2 to %3")
                             .arg(QLocale().toString(rows),
                                  rows == 1 ? QStringLiteral("return") : QStringLiteral("returns"),
                                  path));
}
