/*
 * Builds the non-modal Lend window over the crib's gage table and carries a lend from picking to
 * confirmation. Gages join the selection through TScanSelection from the scan box, or are picked
 * by hand in LendGrid. OUT, or Enter on the empty scan box, checks the operator, worker and
 * selection, then turns the selected rows into gage ids and stores them as the one pending lend in
 * m_lend. try_lend runs that lend through counter_try, and the single-shot m_retry calls it again
 * while it waits. m_lend blocks a second lend until end_lend clears it. After a lend, the list is
 * read again with the selection kept by gage key, and Lent is emitted.
 */
#include "LendUnit.h"

#include "CheckInOpsUI.h"
#include "CheckInReport.h"
#include "CounterWork.h"
#include "GageGrid.h"
#include "ScanSelection.h"
#include "WidgetTools.h"
#include "data/DataFolderCheck.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/DateText.h"
#include "data/GageCheckIn.h"
#include "data/GageFilter.h"
#include "data/GageLend.h"
#include "data/GageTable.h"

#include <QApplication>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The one window that show_lend makes; the destructor sets it back to null when that window is
// destroyed.
TLendForm *LendForm = nullptr;
// While this is empty, show_lend makes no window and shows nothing.
std::function<TLendForm *()> make_lend_form;

namespace {

// "Lent 3 gages to J. Alvarez at 14:02: CAL-000018, ...", then the gages
// that are out (lent meanwhile at another station), out of service or gone.
QString confirmation(const TLendResult &result, const QString &worker, const QTime &when)
{
    // Each outcome goes into one of three lists: lent, already out, or any other result, which the
    // text calls out of service or gone.
    QStringList lent, out, not_lent;
    for (const TLendOutcome &outcome : result.outcomes) {
        QString name = outcome.serial.trimmed();
        // A blank serial falls back to the id, e.g. "Gage ID 42".
        if (name.isEmpty())
            name = QStringLiteral("Gage ID %1").arg(outcome.gage_id);
        switch (outcome.result) {
        case TLend::Lent:
            lent << name;
            break;
        case TLend::AlreadyOut:
            // The holder is added only when the outcome carries one, as "serial (with holder)".
            out << (outcome.holder.isEmpty()
                        ? name
                        : QStringLiteral("%1 (with %2)").arg(name, outcome.holder));
            break;
        default:
            not_lent << name;
            break;
        }
    }
    // The count picks the wording: 1 gives "Lent 1 gage", 0 gives "Lent no gages", 3 gives "Lent 3
    // gages".
    QString text = lent.size() == 1 ? QStringLiteral("Lent 1 gage")
                   : lent.isEmpty() ? QStringLiteral("Lent no gages")
                                    : QStringLiteral("Lent %1 gages").arg(lent.size());
    text +=
        QStringLiteral(" to %1 at %2").arg(worker, QLocale().toString(when, short_time_format()));
    // Names follow only when some gages were lent, so an empty lend reads "Lent no gages to worker
    // at time." and then any lists of gages that were not lent.
    if (!lent.isEmpty())
        text += QStringLiteral(": ") + gage_names(lent);
    text += QLatin1Char('.');
    if (!out.isEmpty())
        text += QStringLiteral(" Already out: ") + gage_names(out) + QLatin1Char('.');
    if (!not_lent.isEmpty())
        text +=
            QStringLiteral(" Out of service or gone: ") + gage_names(not_lent) + QLatin1Char('.');
    return text;
}

} // namespace

// Every widget and the crib table are made in the initializer list; m_scanned takes LendGrid,
// which the header declares earlier, so the grid exists by then. With no data module, CribTable
// stays null, the grid gets no model and the count shows 0.
TLendForm::TLendForm(TDataModule1 *data, std::function<QString()> current_operator, QWidget *parent)
    : QDialog(parent), OperatorLabel(named(new QLabel(this), "OperatorLabel")),
      WorkerEdit(named(new QLineEdit(this), "WorkerEdit")),
      ScanEdit(named(new QLineEdit(this), "ScanEdit")),
      ScanNoticeLabel(named(new QLabel(this), "ScanNoticeLabel")),
      OutButton(named(new QToolButton(this), "OutButton")),
      CountLabel(named(new QLabel(this), "CountLabel")),
      RefreshButton(named(new QPushButton(QStringLiteral("Refresh"), this), "RefreshButton")),
      LendGrid(named(new TGageGrid(this), "LendGrid")),
      ConfirmationLabel(named(new QLabel(this), "ConfirmationLabel")),
      CribTable(data ? new TGageTable(data->GagesConnection, this) : nullptr), m_data(data),
      m_operator(std::move(current_operator)), m_scanned(new TScanSelection(LendGrid, this)),
      m_names(new QStringListModel(this)), m_retry(new QTimer(this))
{
    setObjectName(QStringLiteral("LendForm"));
    setWindowTitle(QStringLiteral("Lend"));
    setModal(false);
    if (CribTable) {
        CribTable->setObjectName(QStringLiteral("CribTable"));
        // The crib filter is set on the table before any Open or Refresh, so the first read
        // already uses it.
        CribTable->Filter = crib_filter();
        CribTable->Filtered = true;
    }

    WorkerEdit->setPlaceholderText(QStringLiteral("name, typed or scanned from a badge"));
    // read_names fills m_names; MatchContains with no case means any part of a name offers it,
    // while the box still takes any text.
    auto *completer = new QCompleter(m_names, WorkerEdit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    WorkerEdit->setCompleter(completer);
    ScanEdit->setPlaceholderText(QStringLiteral("serial or Gage_ID"));
    ScanEdit->setToolTip(QStringLiteral(
        "Scan or type a serial number or Gage_ID and press Enter to select the gage; "
        "Enter on the empty box lends the selected gages"));
    // One text line of fixed height keeps the layout from moving when a notice appears or is
    // cleared.
    ScanNoticeLabel->setFixedHeight(ScanNoticeLabel->fontMetrics().height());
    // Enter belongs to the boxes: no button of the window is a default one.
    RefreshButton->setAutoDefault(false);
    OutButton->setText(QStringLiteral("OUT"));
    OutButton->setToolTip(QStringLiteral("Lend the selected gages to the worker"));
    OutButton->setMinimumSize(60, 40);
    ConfirmationLabel->setWordWrap(true);

    auto *top_row = new QHBoxLayout;
    top_row->addWidget(named(new QLabel(QStringLiteral("Worker:"), this), "WorkerLabel"));
    top_row->addWidget(WorkerEdit, 1);
    top_row->addSpacing(16);
    top_row->addWidget(named(new QLabel(QStringLiteral("Scan:"), this), "ScanLabel"));
    auto *scan_column = new QVBoxLayout;
    scan_column->setSpacing(0);
    // Space of the notice's height above the box balances the notice below it, so the scan box
    // stays level with the worker box.
    scan_column->addSpacing(ScanNoticeLabel->height());
    scan_column->addWidget(ScanEdit);
    scan_column->addWidget(ScanNoticeLabel);
    top_row->addLayout(scan_column, 1);
    top_row->addSpacing(12);
    top_row->addWidget(OutButton);
    auto *header_row = new QHBoxLayout;
    header_row->addWidget(OperatorLabel);
    header_row->addStretch();
    header_row->addWidget(named(new QLabel(QStringLiteral("Gages in the Crib"), this), "Label3"));
    header_row->addSpacing(12);
    header_row->addWidget(CountLabel);
    header_row->addSpacing(16);
    header_row->addWidget(RefreshButton);
    header_row->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top_row);
    layout->addLayout(header_row);
    layout->addWidget(LendGrid, 1);
    layout->addWidget(ConfirmationLabel);
    setTabOrder(WorkerEdit, ScanEdit);
    setTabOrder(ScanEdit, LendGrid);
    setTabOrder(LendGrid, OutButton);
    setTabOrder(OutButton, RefreshButton);

    if (CribTable) {
        LendGrid->setModel(CribTable);
        LendGrid->ShowSort(CribTable->SortColumn(), CribTable->SortOrder());
        // The counts follow both a fresh read of the table and every change of selection.
        connect(CribTable, &QAbstractItemModel::modelReset, this, &TLendForm::show_counts);
        connect(LendGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &TLendForm::show_counts);
    }
    LendGrid->SetDesignLayout();
    // Gages in the crib have no holder and no date.
    LendGrid->setColumnHidden(TGageTable::colGageUser, true);
    LendGrid->setColumnHidden(TGageTable::colCheckedOutDate, true);
    // Called once here, since no reset or selection signal has arrived yet.
    show_counts();

    connect(RefreshButton, &QPushButton::clicked, this, &TLendForm::RefreshList);
    connect(OutButton, &QToolButton::clicked, this, &TLendForm::OutButtonClick);
    connect(ScanEdit, &QLineEdit::returnPressed, this, &TLendForm::ScanEditReturnPressed);
    // Any edit of the scan box clears the last notice.
    connect(ScanEdit, &QLineEdit::textEdited, ScanNoticeLabel, &QLabel::clear);
    // A badge scanned into the worker box ends with Enter: the gages come next.
    connect(WorkerEdit, &QLineEdit::returnPressed, ScanEdit, qOverload<>(&QWidget::setFocus));
    // Each start fires once, counter_retry_ms later, into try_lend; try_lend starts it again for
    // each further wait.
    m_retry->setSingleShot(true);
    m_retry->setInterval(counter_retry_ms);
    connect(m_retry, &QTimer::timeout, this, &TLendForm::try_lend);
}

TLendForm::~TLendForm()
{
    // Gone with the main window, its parent, the pointer goes too.
    if (LendForm == this)
        LendForm = nullptr;
}

// The operator is read again each time the window is shown. The worker box gets focus when it is
// empty; otherwise the scan box does, so a second lend to the same worker starts with scanning.
void TLendForm::ShowLend()
{
    const QString user = m_operator ? m_operator() : QString();
    OperatorLabel->setText(
        QStringLiteral("Operator: %1").arg(user.isEmpty() ? QStringLiteral("none picked") : user));
    RefreshList();
    read_names();
    show();
    raise();
    activateWindow();
    (WorkerEdit->text().trimmed().isEmpty() ? WorkerEdit : ScanEdit)->setFocus();
}

void TLendForm::read_names()
{
    // Completion is skipped while the data module is not ready; only foreseen database errors are
    // kept from going further.
    if (!m_data || !m_data->Ready())
        return;
    try {
        m_names->setStringList(seen_worker_names(*m_data));
    } catch (const EDatabaseError &error) {
        // Completion is a help: the box still takes any name.
        if (!error.foreseen())
            throw;
    }
}

void TLendForm::RefreshList()
{
    // Keys of the selected rows are taken before the re-read. Afterwards, FindRows maps each key
    // back to a table row, and a negative row for a gage no longer in the crib is dropped before
    // the selection is set again.
    if (!CribTable || !m_data)
        return;
    // The selection is kept by the gages' keys over the re-read.
    std::vector<TGageKey> kept;
    for (int row : LendGrid->SelectedRows()) {
        if (const std::optional<TGageKey> key = LendGrid->GageKey(row))
            kept.push_back(*key);
    }
    try {
        if (!m_data->Ready()) {
            // The counter reopens the databases; until then the crib shows nothing.
            CribTable->Close();
            return;
        }
        // A list still being read has the gages connection to itself.
        m_data->GageMasterTable->TakeIn();
        // A closed table, e.g. one closed after a failed read, is opened; an open one is
        // refreshed.
        if (CribTable->Active())
            CribTable->Refresh();
        else
            CribTable->Open();
    } catch (const EDatabaseError &error) {
        if (!error.foreseen())
            throw;
        // A foreseen failure leaves the crib closed and empty, with the error in the confirmation
        // line, and the selection is not restored.
        CribTable->Close();
        show_outcome(error.text(), true);
        return;
    }
    QList<int> rows;
    for (const int found : CribTable->FindRows(kept))
        if (found >= 0)
            rows << TGageGrid::GridRow(found);
    LendGrid->SelectRows(rows);
    show_counts();
}

void TLendForm::show_counts()
{
    // 0 rows when the grid has no model; the rest of the text comes from the scan selection's
    // CountText.
    const int listed = LendGrid->model() ? LendGrid->model()->rowCount() : 0;
    CountLabel->setText(
        QStringLiteral("%1 in the crib, %2").arg(listed).arg(m_scanned->CountText()));
}

void TLendForm::show_outcome(const QString &text, bool failed)
{
    show_status_text(ConfirmationLabel, text, failed);
}

void TLendForm::ScanEditReturnPressed()
{
    const QString code = ScanEdit->text().trimmed();
    // Enter on an empty box lends, unless a lend is already waiting. A code is cleared from the
    // box before it is scanned, so the next scan starts empty.
    if (code.isEmpty()) {
        if (!m_lend)
            OutButtonClick();
        return;
    }
    ScanEdit->clear();
    ScanCode(code);
}

void TLendForm::ScanCode(const QString &code)
{
    ScanNoticeLabel->setText(
        m_scanned->ScanCode(code, [](const QString &serial, bool out, bool active) {
            if (out)
                return QStringLiteral("%1 is out").arg(serial);
            if (!active)
                return QStringLiteral("%1 is out of service").arg(serial);
            // returned since the list was read
            return QStringLiteral("%1 is not listed yet: Refresh reads the list again").arg(serial);
        }));
    show_counts();
}

void TLendForm::keyPressEvent(QKeyEvent *event)
{
    // Escape clears the selection and the scan box; the window stays.
    if (event->key() == Qt::Key_Escape) {
        m_scanned->Clear();
        ScanEdit->clear();
        ScanNoticeLabel->clear();
        show_counts();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

void TLendForm::OutButtonClick()
{
    // While a lend waits, OUT and Enter do nothing, so the same gages are never sent twice.
    if (m_lend)
        return; // the one waiting for a database goes on
    // The operator is read at the moment of the lend, and the label is updated, since it may have
    // changed in the main window since the window was shown.
    const QString user = m_operator ? m_operator() : QString();
    OperatorLabel->setText(
        QStringLiteral("Operator: %1").arg(user.isEmpty() ? QStringLiteral("none picked") : user));
    if (user.isEmpty()) {
        show_msg(QStringLiteral("Need User Name"),
                 QStringLiteral("Pick the operator in the main window first."), 0);
        return;
    }
    const QString worker = WorkerEdit->text().trimmed();
    if (const QString problem = worker_name_problem(worker); !problem.isEmpty()) {
        show_msg(QStringLiteral("Need Worker Name"), problem, 0);
        WorkerEdit->setFocus();
        return;
    }
    const QList<int> rows = LendGrid->SelectedRows();
    // With no data module, the same message is shown as for an empty selection.
    if (rows.isEmpty() || !m_data) {
        show_msg(QStringLiteral("No Gage Selected"), QString(), 0);
        return;
    }
    TPendingLend lend;
    try {
        for (int row : rows) {
            // A row with no key gives an empty text key, which gage_id_of refuses like any other
            // text that is not a whole number.
            const TGageKey key = LendGrid->GageKey(row).value_or(TGageKey(QString()));
            const qint64 *id = std::get_if<qint64>(&key);
            // A cell that holds no whole number is refused in gage_id_of's words.
            lend.gage_ids.push_back(id ? *id : gage_id_of(std::get<QString>(key)));
        }
    } catch (const EConvertError &error) {
        // One bad id stops the whole lend before anything is stored.
        show_msg(QStringLiteral("Invalid Gage ID"),
                 QString::fromUtf8(error.what()) + QStringLiteral(" Nothing was lent."), 0);
        return;
    }
    lend.worker = worker;
    lend.user = user;
    lend.when = QTime::currentTime();
    // The deadline starts at the click, so all retries together share one lock_wait_ms rather than
    // one each.
    lend.deadline = QDeadlineTimer(TDatabaseConnection::lock_wait_ms);
    // Setting m_lend before try_lend marks the lend as under way until end_lend clears it.
    m_lend = std::move(lend);
    try_lend();
}

// Runs from OutButtonClick and from each timeout of m_retry; with no pending lend or data it only
// resets the lend state.
void TLendForm::try_lend()
{
    if (!m_lend || !m_data)
        return end_lend();
    // A box over the window waits for the operator; so does the lend.
    if (QApplication::activeModalWidget()) {
        m_retry->start();
        return;
    }
    TLendResult lent;
    TCounterTry tried;
    try {
        // counter_try runs lend_gages and reports Waiting, Failed with a title and text, or
        // another state, which is handled below as done. Any exception ends the lend before
        // passing on, so OUT is enabled again.
        tried = counter_try(*m_data, m_lend->deadline, QStringLiteral("Nothing was lent. "), [&] {
            lent = lend_gages(*m_data, m_lend->gage_ids, m_lend->worker, m_lend->user);
        });
    } catch (...) {
        end_lend();
        throw;
    }
    if (tried.State == TCounterTry::Waiting) {
        // OUT stays disabled through the wait; end_lend enables it again.
        OutButton->setEnabled(false);
        show_outcome(counter_waiting_text(), false);
        m_retry->start();
        return;
    }
    if (tried.State == TCounterTry::Failed) {
        end_lend();
        show_outcome(tried.Text, true);
        show_msg(tried.Title, tried.Text + QLatin1Char('\n') + refresh_tries_again(), 0);
        return;
    }
    // The pending lend is moved out before end_lend resets it, because its worker and time go into
    // the confirmation.
    const TPendingLend done = std::move(*m_lend);
    end_lend();
    // The scanned selection is cleared only after a lend is stored; after a failure it stays for
    // another try.
    m_scanned->Clear();
    if (!lent.log_pending.isEmpty())
        show_msg(QStringLiteral("Log Rows Pending"),
                 QStringLiteral("The gages are lent, but their rows could not be written to the "
                                "lend log yet. The next station that can write will add them. ") +
                     lent.log_pending,
                 0);
    QStringList due;
    try {
        due = lent_calibration_notices(*m_data->GagesConnection, lent);
    } catch (const EDatabaseError &) {
        // Only a warning: the gages are lent either way.
    }
    // The confirmation and any calibration notices share one line, joined by spaces; the notices
    // also get a box of their own, one notice per line.
    show_outcome(
        (QStringList{confirmation(lent, done.worker, done.when)} + due).join(QLatin1Char(' ')),
        false);
    if (!due.isEmpty())
        show_msg(QStringLiteral("Calibration Due"), due.join(QLatin1Char('\n')), 0);
    // Reading the crib again shows it as it now is, and read_names picks up a worker name that is
    // new to the completer.
    RefreshList();
    emit Lent();
    read_names();
    ScanEdit->setFocus();
}

// Ends a pending lend whether it was stored or failed: it clears the lend, stops any retry and
// enables OUT again.
void TLendForm::end_lend()
{
    m_lend.reset();
    m_retry->stop();
    OutButton->setEnabled(true);
}

void show_lend()
{
    if (!LendForm && make_lend_form)
        LendForm = make_lend_form();
    if (LendForm)
        LendForm->ShowLend();
}
