/*
 * Builds the main window (the operator row with the scan box, the filtered gage list and the
 * status row) and runs check-ins from it. The data module's gage table feeds the list filter, and
 * the filter feeds the grid. Scans go through the scan selection into the grid's selection. IN
 * reads the ids of the selected rows into a pending check-in. try_check_in retries that check-in
 * from a single-shot timer while another station holds a database. On success it shows the
 * outcome, keeps a receipt, re-reads the list and asks other stations over the link to refresh.
 * refresh_list keeps the selection by gage key across each re-read.
 */
#include "MainUnit.h"

#include "CheckInOpsUI.h"
#include "CheckInReport.h"
#include "CounterWork.h"
#include "GageGrid.h"
#include "ListFilter.h"
#include "RowMarks.h"
#include "ScanKeys.h"
#include "ScanSelection.h"
#include "SystemMenu.h"
#include "WidgetTools.h"
#include "common/ProcessMarker.h"
#include "data/CalibrationDue.h"
#include "data/CheckInOps.h"
#include "data/DataFolderCheck.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/DaysOut.h"
#include "data/GageCheckIn.h"
#include "data/GageReport.h"
#include "data/GageTable.h"
#include "messaging/MailslotLinkStatus.h"
#include "messaging/MailslotTerminal.h"
#include "messaging/RefreshRequest.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Starts as null.
TMainForm *MainForm = nullptr;

namespace {

// Pixel height of the band that holds the title and the operator row; the grid, added with stretch
// 1, takes the rest of the window.
constexpr int top_band_height = 135;

// The check-in button's look: a bold arrow pointing back, as a return.
QIcon back_arrow_icon()
{
    // A 60-pixel filled circle inset by 2, then a black seven-point outline: the shaft runs from x
    // 52 back to x 32 and the head's tip sits at (12, 32), pointing left.
    return drawn_icon(64, [](QPainter &painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0xDE, 0xAD));
        painter.drawEllipse(2, 2, 60, 60);
        painter.setBrush(Qt::black);
        painter.drawPath(
            outline({{12, 32}, {32, 12}, {32, 24}, {52, 24}, {52, 40}, {32, 40}, {32, 52}}));
    });
}

// The menu button's look: three bars.
QIcon menu_icon()
{
    return drawn_icon(32, [](QPainter &painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0xDE, 0xAD));
        // Bars 24 wide from x 4 and 4 tall at y 6, 14 and 22, so they span 4..28 across and 6..26
        // down, centred in the 32-pixel icon.
        for (int y : {6, 14, 22})
            painter.drawRoundedRect(QRectF(4, y, 24, 4), 2, 2);
    });
}

// The grid row of the model's gage whose serial number (any case) or
// Gage_ID the code is; 0 when none.

void set_point_size(QWidget *widget, qreal size)
{
    // QWidget::font returns a copy, so the size is changed on the copy and set back.
    QFont font = widget->font();
    font.setPointSizeF(size);
    widget->setFont(font);
}

} // namespace

// Members are built in declaration order, and the public widgets come before m_scanned, so
// TMSFMXGrid1 already exists when TScanSelection is given it; moving m_scanned above the widgets
// would hand it an unbuilt pointer.
TMainForm::TMainForm(TDataModule1 *data, TRefreshLink *link, QWidget *parent)
    : QWidget(parent, system_menu_window_flags()),
      Label1(named(new QLabel(QStringLiteral("Quenby"), this), "Label1")),
      Label2(named(new QLabel(QStringLiteral("Operator:"), this), "Label2")),
      UserComboBox(named(new QComboBox(this), "UserComboBox")),
      AddOperatorsButton(
          named(new QPushButton(QStringLiteral("Add Operators..."), this), "AddOperatorsButton")),
      ScanLabel(named(new QLabel(QStringLiteral("Scan:"), this), "ScanLabel")),
      ScanEdit(named(new QLineEdit(this), "ScanEdit")),
      ScanNoticeLabel(named(new QLabel(this), "ScanNoticeLabel")),
      Label4(named(new QLabel(QStringLiteral("IN"), this), "Label4")),
      CheckInButton(named(new QToolButton(this), "CheckInButton")),
      MenuButton(named(new QToolButton(this), "MenuButton")),
      Label3(named(new QLabel(QStringLiteral("Checked-Out Gage List"), this), "Label3")),
      CountLabel(named(new QLabel(this), "CountLabel")),
      RefreshButton(named(new QPushButton(QStringLiteral("Refresh"), this), "RefreshButton")),
      FilterEdit(named(new QLineEdit(this), "FilterEdit")),
      TMSFMXGrid1(named(new TGageGrid(this), "TMSFMXGrid1")),
      ConfirmationLabel(named(new QLabel(this), "ConfirmationLabel")),
      LinkStatusLabel(named(new QLabel(this), "LinkStatusLabel")),
      StoreStatusLabel(named(new QLabel(this), "StoreStatusLabel")), m_data(data), m_link(link),
      m_filter(new TListFilter(this)), m_overdue_days(default_overdue_days),
      m_scanned(new TScanSelection(TMSFMXGrid1, this)), m_scan_keys(new TScanKeys(this, this)),
      m_check_in_retry(new QTimer(this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quenby"));

    auto *top_band = named(new QWidget(this), "TopBand");
    top_band->setFixedHeight(top_band_height);
    set_point_size(Label1, 24);
    Label1->setAlignment(Qt::AlignCenter);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The operator box is drawn at one and a half times its normal size.
    set_point_size(UserComboBox, UserComboBox->font().pointSizeF() * 1.5);
    UserComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Whole names in the list that drops down.
    UserComboBox->setItemDelegate(new QStyledItemDelegate(UserComboBox));
    UserComboBox->view()->setTextElideMode(Qt::ElideNone);
    AddOperatorsButton->setToolTip(
        QStringLiteral("No operator names yet: add them in the settings window"));
    set_point_size(ScanLabel, ScanLabel->font().pointSizeF() * 1.5);
    set_point_size(ScanEdit, ScanEdit->font().pointSizeF() * 1.5);
    ScanEdit->setPlaceholderText(QStringLiteral("serial or Gage_ID"));
    ScanEdit->setToolTip(QStringLiteral(
        "Scan or type a serial number or Gage_ID and press Enter to select the gage; "
        "Enter on the empty box checks the selected gages in"));
    // Sixteen zero-digit widths, measured after the font is enlarged so the width follows the
    // larger text.
    ScanEdit->setMinimumWidth(ScanEdit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16);
    // Under the scan box, in its own room: nothing moves when it shows.
    ScanNoticeLabel->setFixedHeight(ScanNoticeLabel->fontMetrics().height());
    set_point_size(Label4, 18);
    CheckInButton->setFixedSize(40, 40);
    CheckInButton->setIcon(back_arrow_icon());
    CheckInButton->setIconSize(QSize(36, 36));
    CheckInButton->setAutoRaise(true);
    CheckInButton->setToolTip(QStringLiteral("Check in"));
    MenuButton->setFixedSize(40, 40);
    MenuButton->setIcon(menu_icon());
    MenuButton->setIconSize(QSize(28, 28));
    MenuButton->setAutoRaise(true);
    MenuButton->setToolTip(QStringLiteral("Menu"));

    auto *title_row = new QHBoxLayout;
    // As wide as the menu button, so that the title stays in the middle.
    title_row->addSpacing(MenuButton->width());
    title_row->addWidget(Label1, 1);
    title_row->addWidget(MenuButton, 0, Qt::AlignTop);
    auto *operator_row = new QHBoxLayout;
    operator_row->addStretch();
    operator_row->addWidget(Label2);
    operator_row->addWidget(UserComboBox);
    operator_row->addWidget(AddOperatorsButton);
    operator_row->addSpacing(24);
    operator_row->addWidget(ScanLabel);
    auto *scan_column = new QVBoxLayout;
    scan_column->setSpacing(0);
    // A spacer as tall as the notice label sits above the edit, so the edit stays centred between
    // it and the notice below.
    scan_column->addSpacing(ScanNoticeLabel->height());
    scan_column->addWidget(ScanEdit);
    scan_column->addWidget(ScanNoticeLabel);
    operator_row->addLayout(scan_column);
    operator_row->addSpacing(12);
    operator_row->addWidget(Label4);
    operator_row->addWidget(CheckInButton);
    operator_row->addStretch();
    auto *top_layout = new QVBoxLayout(top_band);
    top_layout->addLayout(title_row);
    top_layout->addLayout(operator_row);
    // The operator box one and a half times as wide as its text needs.
    UserComboBox->setMinimumWidth(int(UserComboBox->sizeHint().width() * 1.5));

    RefreshButton->setFixedSize(80, 26);
    auto *header_row = new QHBoxLayout;
    header_row->addStretch();
    header_row->addWidget(Label3);
    header_row->addSpacing(12);
    header_row->addWidget(CountLabel);
    header_row->addSpacing(16);
    header_row->addWidget(RefreshButton);
    header_row->addSpacing(24);
    header_row->addWidget(FilterEdit);
    header_row->addStretch();
    FilterEdit->setPlaceholderText(QStringLiteral("Filter (Ctrl+F)"));
    FilterEdit->setToolTip(QStringLiteral(
        "Shows only the gages whose serial, worker, description or type holds the text; "
        "Escape empties the box"));
    FilterEdit->setClearButtonEnabled(true);
    // Room for 24 zero digits in the box's font.
    FilterEdit->setMinimumWidth(FilterEdit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 24);
    // Focusing and selecting the whole text lets the next typed character replace the old filter.
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        FilterEdit->setFocus();
        FilterEdit->selectAll();
    });
    // Each keystroke re-filters; show_counts then writes "N of M listed" while the filter narrows
    // the list.
    connect(FilterEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filter->SetText(text);
        show_counts();
    });

    // Status texts under the list: the last check-in on the left, what the
    // databases warn of next to it, the link's state at the right end. Long
    // texts wrap rather than widen the window.
    ConfirmationLabel->setWordWrap(true);
    StoreStatusLabel->setWordWrap(true);
    LinkStatusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LinkStatusLabel->setWordWrap(true);
    auto *status_row = new QHBoxLayout;
    status_row->setObjectName(QStringLiteral("StatusRow"));
    status_row->addWidget(ConfirmationLabel, 1);
    status_row->addSpacing(16);
    status_row->addWidget(StoreStatusLabel, 1);
    status_row->addSpacing(16);
    status_row->addWidget(LinkStatusLabel);
    // An empty status gives the label its text before the link reports anything.
    ShowLinkStatus(TLinkStatus());
    ShowStoreStatus();
    // What stopped the start (a data folder not set up, say) stays in view.
    if (m_data && !m_data->OpenProblem().isEmpty())
        show_outcome(m_data->OpenProblem(), true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(top_band);
    layout->addLayout(header_row);
    layout->addWidget(TMSFMXGrid1, 1);
    layout->addLayout(status_row);

    // Tab goes through the counter's work in order: who, which gage, the
    // list, IN, then Refresh.
    setTabOrder(UserComboBox, ScanEdit);
    setTabOrder(ScanEdit, TMSFMXGrid1);
    setTabOrder(TMSFMXGrid1, CheckInButton);
    setTabOrder(CheckInButton, RefreshButton);
    // The filter box is for looking things up (Ctrl+F), after the counter's work.
    setTabOrder(RefreshButton, FilterEdit);
    setTabOrder(FilterEdit, AddOperatorsButton);
    setTabOrder(AddOperatorsButton, MenuButton);

    // Without a data module the grid has no model, and show_counts reports "0 listed".
    if (m_data) {
        TGageTable *table = m_data->GageMasterTable;
        m_filter->setSourceModel(table);
        TMSFMXGrid1->setModel(m_filter);
        // The header shows the order the table is already sorted in.
        TMSFMXGrid1->ShowSort(table->SortColumn(), table->SortOrder());
        connect(m_filter, &QAbstractItemModel::modelReset, this, &TMainForm::show_counts);
        // The rest of the list, after its first screenful.
        connect(m_filter, &QAbstractItemModel::rowsInserted, this, &TMainForm::show_counts);
        // The count line ends with the scan selection's text, so it is rewritten on each selection
        // change.
        connect(TMSFMXGrid1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &TMainForm::show_counts);
    }
    TMSFMXGrid1->SetGivesWayFirst(TGageTable::colGageDescription);
    TMSFMXGrid1->SetDesignLayout();
    // The grid asks for each cell's colours through this callback.
    TMSFMXGrid1->OnGetCellLayout = [this](int col, int row, TCellLayout &cell, TCellState state) {
        TMSFMXGrid1GetCellLayout(col, row, cell, state);
    };
    show_counts();
    // The three signals cover names added, removed and replaced, so the Add Operators button
    // tracks the box; SetOperators' clear and addItems both reach it.
    QAbstractItemModel *names = UserComboBox->model();
    connect(names, &QAbstractItemModel::rowsInserted, this, &TMainForm::show_first_run);
    connect(names, &QAbstractItemModel::rowsRemoved, this, &TMainForm::show_first_run);
    connect(names, &QAbstractItemModel::modelReset, this, &TMainForm::show_first_run);
    show_first_run();

    connect(RefreshButton, &QPushButton::clicked, this, &TMainForm::RefreshButtonClick);
    connect(CheckInButton, &QToolButton::clicked, this, &TMainForm::CheckInButtonClick);
    connect(ScanEdit, &QLineEdit::returnPressed, this, &TMainForm::ScanEditReturnPressed);
    // textEdited fires only on the operator's own edits, not on clear() or setText, so the notice
    // set after Enter survives the box being emptied.
    connect(ScanEdit, &QLineEdit::textEdited, ScanNoticeLabel, &QLabel::clear);
    connect(AddOperatorsButton, &QPushButton::clicked, this, &TMainForm::AddOperatorsButtonClick);

    // Scans typed while a message box was open, or into another window.
    qApp->installEventFilter(m_scan_keys);
    // A scan caught outside the box brings the window forward and goes straight to ScanCode,
    // bypassing the box's text.
    connect(m_scan_keys, &TScanKeys::Scanned, this, [this](const QString &code) {
        raise();
        activateWindow();
        ScanEdit->setFocus();
        ScanCode(code);
    });
    // Keys that are not part of a scan go into the box at its cursor.
    connect(m_scan_keys, &TScanKeys::Typed, ScanEdit, &QLineEdit::insert);
    // Single-shot: each try that has to wait starts it again, so at most one retry is ever queued.
    m_check_in_retry->setSingleShot(true);
    m_check_in_retry->setInterval(counter_retry_ms);
    connect(m_check_in_retry, &QTimer::timeout, this, &TMainForm::try_check_in);

    if (m_link) {
        connect(m_link, &TRefreshLink::LinkStatusChanged, this, &TMainForm::ShowLinkStatus);
        connect(m_link, &TRefreshLink::NewMessage, this, &TMainForm::MailslotTerminal1NewMessage);
        // When the link may have lost requests, the list is re-read anyway.
        connect(m_link, &TRefreshLink::MayHaveMissed, this, &TMainForm::refresh_list);
    }
}

// The link is not owned here; only its auto refresh is stopped.
TMainForm::~TMainForm()
{
    FormDestroy();
}

// Run by the caller after construction: until then m_overdue_days holds the default and the grid's
// columns have no stored states.
void TMainForm::FormCreate()
{
    m_marker = std::make_unique<TProcessMarker>(QStringLiteral("QuenbyMutex"));
    build_system_menu(this, QStringLiteral("about,history,lend,reports,settings"));
    m_overdue_days = load_overdue_days();
    load_column_states(*TMSFMXGrid1, false);
    // No row starts selected after the stored column states are applied.
    TMSFMXGrid1->ClearRowSelect();
    setWindowTitle(QStringLiteral("Quenby"));
    Label1->setText(QStringLiteral("Quenby"));
}

void TMainForm::FormDestroy()
{
    if (m_link)
        m_link->stop_auto_refresh();
}

// The close is always accepted; FormClose reports a refused settings write instead of stopping the
// close.
void TMainForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TMainForm::FormClose()
{
    // A refused write is told, and the window closes all the same.
    try {
        save_column_states(*TMSFMXGrid1);
        // Without the link there is no switch to save; the stored one stays.
        if (m_link)
            save_auto_refresh(m_link->Switch());
    } catch (const EIniWriteError &error) {
        show_write_refused(error);
    }
}

QString TMainForm::get_user() const
{
    // With no operator chosen (index -1, as SetOperators leaves it) the result is empty, and
    // CheckInButtonClick then refuses with "Need User Name".
    return UserComboBox->currentIndex() < 0 ? QString() : UserComboBox->currentText();
}

TMainForm::TKeptSelection TMainForm::keep_selection() const
{
    // The focused key is read from the focused row, the column from the current index (-1 when
    // none); selected rows without a key are dropped.
    TKeptSelection kept{
        {}, TMSFMXGrid1->GageKey(TMSFMXGrid1->FocusedRow()), TMSFMXGrid1->currentIndex().column()};
    for (int row : TMSFMXGrid1->SelectedRows()) {
        if (const std::optional<TGageKey> key = TMSFMXGrid1->GageKey(row))
            kept.selected.push_back(*key);
    }
    return kept;
}

void TMainForm::restore_selection(const TKeptSelection &kept)
{
    // Nothing was kept, so the grid is left as the re-read made it.
    if (kept.selected.empty() && !kept.focused)
        return;
    // The focused key is appended last so that one FindRows call finds everything; with no focus a
    // default key fills that slot, keeping found.back() as the focus's slot, and kept.focused
    // decides whether it counts. The loops below index found in step with gages.
    std::vector<TGageKey> gages = kept.selected;
    gages.push_back(kept.focused.value_or(TGageKey()));
    std::vector<int> found = m_data->GageMasterTable->FindRows(gages);
    // Rows of the table, as the filter shows them; -1 for one it hides.
    for (int &row : found) {
        if (row >= 0)
            row = m_filter->mapFromSource(m_filter->sourceModel()->index(row, 0)).row();
    }
    QList<int> rows;
    rows.reserve(qsizetype(kept.selected.size()));
    for (size_t i = 0; i < kept.selected.size(); ++i) {
        if (found[i] >= 0)
            rows.append(TGageGrid::GridRow(found[i]));
    }
    TMSFMXGrid1->SelectRows(rows);
    // A focused row that left gives way to the first selected one.
    int focus = kept.focused && found.back() >= 0 ? TGageGrid::GridRow(found.back()) : 0;
    if (focus < 1 && !rows.isEmpty())
        focus = *std::min_element(rows.begin(), rows.end());
    // A column of -1, meaning nothing was current, becomes column 0.
    TMSFMXGrid1->SetFocusedCell(std::max(kept.column, 0), focus);
}

void TMainForm::refresh_list()
{
    // The operator's selection and focused cell are kept by Gage_ID over the
    // re-read; gages that left the list leave the selection.
    const TKeptSelection kept = keep_selection();
    if (m_data) {
        // Painting is off while rows are re-read, and every path turns it back on, including the
        // two that rethrow.
        TMSFMXGrid1->setUpdatesEnabled(false);
        try {
            m_data->RefreshList();
        } catch (const EDatabaseError &error) {
            TMSFMXGrid1->setUpdatesEnabled(true);
            // Errors the data layer did not foresee go to the caller; foreseen ones are shown
            // under the list and in a box, and the selection is still restored below.
            if (!error.foreseen())
                throw;
            show_outcome(error.text(), true);
            // Requests from stations keep coming while the message is open:
            // one message at a time.
            if (!m_telling_refresh_failure) {
                // The flag is set around show_msg, so a refresh entered again while the box is
                // open writes only the status line.
                m_telling_refresh_failure = true;
                show_msg(error.title(), error.text() + QLatin1Char('\n') + refresh_tries_again(),
                         0);
                m_telling_refresh_failure = false;
            }
        } catch (...) {
            TMSFMXGrid1->setUpdatesEnabled(true);
            throw;
        }
        // A failure told under the list is over once the list reads again.
        if (m_outcome_failed && m_data->Ready())
            show_outcome(QString(), false);
        restore_selection(kept);
        TMSFMXGrid1->setUpdatesEnabled(true);
    }
    ShowStoreStatus();
    // Column states are applied again after every re-read.
    load_column_states(*TMSFMXGrid1);
    // Repainted so the overdue and calibration marks are worked out afresh.
    TMSFMXGrid1->viewport()->update();
}

void TMainForm::RefreshButtonClick()
{
    refresh_list();
    ScanEdit->setFocus();
}

void TMainForm::ScanEditReturnPressed()
{
    // Trimmed, so a box holding only spaces counts as empty and checks in.
    const QString code = ScanEdit->text().trimmed();
    if (code.isEmpty()) {
        // A check-in still waiting for a database takes no second one.
        if (!m_check_in)
            CheckInButtonClick();
        return;
    }
    // Emptied whatever the code names, so that the next scan starts clean.
    ScanEdit->clear();
    ScanCode(code);
}

void TMainForm::ScanCode(const QString &code)
{
    // The notice says whether the gage is in the crib, hidden by the filter or unknown.
    ScanNoticeLabel->setText(
        m_scanned->ScanCode(code, [this, &code](const QString &serial, bool out, bool active) {
            if (!out)
                return QStringLiteral("%1 is not checked out").arg(serial);
            if (!active)
                return QStringLiteral("%1 is out of service").arg(serial);
            // The unfiltered source model is searched, so a row the filter hides is still found.
            if (TScanSelection::FindRow(m_filter->sourceModel(), code) > 0)
                return QStringLiteral("%1 is hidden by the filter: Escape in the filter box "
                                      "shows the whole list")
                    .arg(serial);
            // lent since the list was read
            return QStringLiteral("%1 is not listed yet: Refresh reads the list again").arg(serial);
        }));
    // The scan may have changed the selection that the count line reports.
    show_counts();
}

void TMainForm::keyPressEvent(QKeyEvent *event)
{
    // Every other key goes to QWidget's default handling.
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // In the filter box, Escape shows the whole list again and leaves the selection.
    if (FilterEdit->hasFocus() && !FilterEdit->text().isEmpty()) {
        FilterEdit->clear();
        return;
    }
    // Escape anywhere else, or in an empty filter box, drops the scan selection, the box's text
    // and its notice.
    m_scanned->Clear();
    ScanEdit->clear();
    ScanNoticeLabel->clear();
}

void TMainForm::AddOperatorsButtonClick()
{
    emit OperatorsWanted();
}

void TMainForm::SetOperators(const QStringList &names)
{
    // clear and addItems both run show_first_run through the model's signals; index -1 leaves no
    // operator chosen until one is picked.
    UserComboBox->clear();
    UserComboBox->addItems(names);
    UserComboBox->setCurrentIndex(-1);
}

void TMainForm::show_counts()
{
    // With 120 rows narrowed to 8 by the filter, this reads "8 of 120 listed, " followed by the
    // scan selection's count text.
    const int shown = TMSFMXGrid1->model() ? TMSFMXGrid1->model()->rowCount() : 0;
    const QString listed =
        m_filter->Narrowed() && m_filter->sourceModel()
            ? QStringLiteral("%1 of %2 listed").arg(shown).arg(m_filter->sourceModel()->rowCount())
            : QStringLiteral("%1 listed").arg(shown);
    CountLabel->setText(QStringLiteral("%1, %2").arg(listed, m_scanned->CountText()));
}

void TMainForm::show_first_run()
{
    // Shown only while the operator box holds no names.
    AddOperatorsButton->setVisible(UserComboBox->count() == 0);
}

void TMainForm::CheckInButtonClick()
{
    if (m_check_in)
        return; // the one waiting for a database goes on
    // FocusedRow below 1 means no row has focus.
    if (TMSFMXGrid1->FocusedRow() < 1 || !m_data || m_data->GageMasterTable->RecordCount() < 1) {
        show_msg(QStringLiteral("No Record Selected"), QString(), 0);
        return;
    }
    const QString user = get_user();
    if (user.isEmpty()) {
        show_msg(QStringLiteral("Need User Name"), QString(), 0);
        return;
    }
    const QList<int> rows = TMSFMXGrid1->SelectedRows();
    if (rows.isEmpty()) {
        show_msg(QStringLiteral("No Gage Selected"), QString(), 0);
        return;
    }
    // Every id is read before anything is written, so a bad cell writes nothing.
    TPendingCheckIn check_in;
    check_in.gage_ids.reserve(size_t(rows.size()));
    try {
        for (int row : rows) {
            // A row without a key becomes an empty text key; keys that are already numbers are
            // used as they are.
            const TGageKey key = TMSFMXGrid1->GageKey(row).value_or(TGageKey(QString()));
            const qint64 *id = std::get_if<qint64>(&key);
            // A cell that holds no whole number is refused in gage_id_of's words.
            check_in.gage_ids.push_back(id ? *id : gage_id_of(std::get<QString>(key)));
            // Serials and descriptions are stored by gage id for the confirmation and the receipt;
            // a repeated id keeps the last row's text.
            check_in.serials.insert(check_in.gage_ids.back(),
                                    TMSFMXGrid1->Cells(TGageTable::colGageSN, row).toString());
            check_in.descriptions.insert(
                check_in.gage_ids.back(),
                TMSFMXGrid1->Cells(TGageTable::colGageDescription, row).toString());
        }
    } catch (const EConvertError &error) {
        show_msg(QStringLiteral("Invalid Gage ID"),
                 QString::fromUtf8(error.what()) + QStringLiteral(" Nothing was checked in."), 0);
        return;
    }
    check_in.user = user;
    // The time IN was pressed, not when a database finally takes the check-in; it is shown on the
    // confirmation and the receipt.
    check_in.when = QTime::currentTime();
    // Every retry passes counter_try this one deadline, counted from the press.
    check_in.deadline = QDeadlineTimer(TDatabaseConnection::lock_wait_ms);
    // While this is set, IN and Enter on the empty scan box do nothing.
    m_check_in = std::move(check_in);
    try_check_in();
}

void TMainForm::try_check_in()
{
    // A timer firing with nothing pending only resets the state.
    if (!m_check_in || !m_data)
        return end_check_in();
    // A box over the window waits for the operator; so does the check-in.
    if (QApplication::activeModalWidget()) {
        m_check_in_retry->start();
        return;
    }
    TCheckInResult checked;
    TCounterTry tried;
    try {
        // counter_try runs the write; any exception it lets through ends the pending check-in,
        // re-enabling IN, and is rethrown.
        tried = counter_try(
            *m_data, m_check_in->deadline, QStringLiteral("Nothing was checked in. "),
            [&] { checked = check_in_gages(*m_data, m_check_in->gage_ids, m_check_in->user); });
    } catch (...) {
        end_check_in();
        throw;
    }
    // Waiting: IN stays disabled and the timer tries again later.
    if (tried.State == TCounterTry::Waiting) {
        // The window goes on taking scans meanwhile; IN waits.
        CheckInButton->setEnabled(false);
        show_outcome(counter_waiting_text(), false);
        m_check_in_retry->start();
        return;
    }
    if (tried.State == TCounterTry::Failed) {
        end_check_in();
        show_outcome(tried.Text, true);
        show_msg(tried.Title, tried.Text + QLatin1Char('\n') + refresh_tries_again(), 0);
        return;
    }
    // Moved out before end_check_in resets m_check_in.
    const TPendingCheckIn done = std::move(*m_check_in);
    end_check_in();
    // These gages were the scan sequence's: the next scan starts afresh
    // unless gages were scanned while this one waited.
    m_scanned->Forget(done.gage_ids);

    const std::vector<TCheckInOutcome> &outcomes = checked.outcomes;
    for (const TCheckInOutcome &outcome : outcomes) {
        // Each gage that was not released gets its own box, with the reason.
        if (outcome.result != TGageTable::TRelease::Released)
            show_msg(QStringLiteral("Gage Not Found"),
                     QStringLiteral("Gage ID: ") + QString::number(outcome.gage.gage_id) +
                         QLatin1Char('\n') +
                         not_released_reason(outcome.result, outcome.gage.gage_id),
                     0);
    }
    if (!checked.log_pending.isEmpty())
        show_msg(QStringLiteral("Log Rows Pending"),
                 QStringLiteral("The gages are checked in, but their rows could not be written "
                                "to the log yet. The next station that can write will add them. ") +
                     checked.log_pending,
                 0);
    // Each calibration notice is added to the confirmation followed by a period, e.g. "…checked
    // in. <notice>." and the notices are also shown together in one box.
    const QStringList due = calibration_notices(outcomes, done.serials);
    QString confirmed = confirmation(outcomes, done.serials, done.user, done.when);
    for (const QString &notice : due)
        confirmed += QLatin1Char(' ') + notice + QLatin1Char('.');
    show_outcome(confirmed, false);
    // The receipt is kept before the calibration box, so it is already there while that box is
    // open.
    keep_receipt(checked, done);
    if (!due.isEmpty())
        show_msg(QStringLiteral("Calibration Due"), due.join(QLatin1Char('\n')), 0);
    // The list is re-read here before the other stations are asked to refresh theirs.
    refresh_list();
    if (m_link)
        m_link->send_refresh();
    ScanEdit->setFocus();
}

void TMainForm::keep_receipt(const TCheckInResult &checked, const TPendingCheckIn &done)
{
    // Only released gages go on the receipt; a description missing for an id comes out empty.
    std::vector<TReceiptGage> gages;
    for (const TCheckInOutcome &outcome : checked.outcomes) {
        if (outcome.result == TGageTable::TRelease::Released)
            gages.push_back({gage_name(outcome, done.serials), outcome.holder.trimmed(),
                             done.descriptions.value(outcome.gage.gage_id), outcome.gage.gage_id});
    }
    // With nothing released, the previous receipt stays.
    if (gages.empty())
        return;
    m_receipt = std::make_unique<TReport>(
        receipt_report(gages, done.user, QDateTime(QDate::currentDate(), done.when), checked.id));
}

void TMainForm::end_check_in()
{
    // Called on every way out of try_check_in except Waiting.
    m_check_in.reset();
    m_check_in_retry->stop();
    CheckInButton->setEnabled(true);
}

void TMainForm::MailslotTerminal1NewMessage(QObject *, quint32, quint16 payload_size)
{
    // Only a frame that asks_for_refresh accepts re-reads the list, along the Refresh button's
    // path, which also focuses the scan box.
    if (RefreshTerminal &&
        asks_for_refresh(*RefreshTerminal, RefreshTerminal->Message().read(payload_size)))
        RefreshButtonClick();
}

void TMainForm::ShowLinkStatus(const TLinkStatus &status)
{
    LinkStatusLabel->setText(link_status_text(status));
}

void TMainForm::show_outcome(const QString &text, bool failed)
{
    // Remembered so that the next successful refresh clears a failure line but leaves a check-in
    // confirmation standing.
    m_outcome_failed = failed;
    show_status_text(ConfirmationLabel, text, failed);
}

void TMainForm::ShowStoreStatus()
{
    QStringList status;
    // The warning and the pending notice, joined by a space and skipping empty ones; the label is
    // empty without a data module.
    if (m_data) {
        for (const QString &text : {m_data->StoreWarning(), m_data->PendingNotice()})
            if (!text.isEmpty())
                status << text;
    }
    StoreStatusLabel->setText(status.join(QLatin1Char(' ')));
}

void TMainForm::ShowOverdueDays(int days)
{
    // Repainted so that every row is judged against the new limit.
    m_overdue_days = days;
    TMSFMXGrid1->viewport()->update();
}

TRowMark TMainForm::row_mark(int col, int row) const
{
    const QAbstractItemModel *model = TMSFMXGrid1->model();
    // Rows outside 1..rowCount get no mark.
    if (!model || row < 1 || row > model->rowCount())
        return TRowMark::None;
    // The calibration mark is given only in the serial column, and there it takes precedence over
    // the overdue mark.
    if (col == TGageTable::colGageSN &&
        calibration_due(model->index(row - 1, col).data(TGageTable::CalibrationDueRole).toDate(),
                        local_today()))
        return TRowMark::CalibrationDue;
    // The days out are worked out from the stored date at each asking.
    const quint64 paint = TMSFMXGrid1->PaintNumber();
    // Within one paint, the row's first cell works out the flag and the row's other cells reuse
    // it: in paint 5, row 3's later cells reuse it and row 4 computes afresh. A paint number of 0
    // always computes.
    if (paint == 0 || m_overdue_memo.paint != paint || m_overdue_memo.row != row) {
        const QVariant days = model->index(row - 1, TGageTable::colDaysOut).data(Qt::EditRole);
        // A row with no days-out value is never overdue.
        m_overdue_memo = {paint, row, days.isValid() && out_too_long(days.toInt(), m_overdue_days)};
    }
    return m_overdue_memo.overdue ? TRowMark::Overdue : TRowMark::None;
}

void TMainForm::TMSFMXGrid1GetCellLayout(int col, int row, TCellLayout &layout, TCellState state)
{
    // Normal cells are white on black; focused and selected cells are black on the same light fill
    // as the icons.
    switch (state) {
    case TCellState::Normal:
        layout.Fill = QColor::fromRgba(0xFF000000);
        layout.FontColor = QColor::fromRgba(0xFFFFFFFF);
        break;
    case TCellState::Focused:
    case TCellState::Selected:
        layout.Fill = QColor::fromRgba(0xFFFFDEAD);
        layout.FontColor = QColor::fromRgba(0xFF000000);
        break;
    }
    // A row mark replaces only the font colour, and only when mark_colour gives one for that
    // state.
    if (const std::optional<QColor> marked = mark_colour(row_mark(col, row), state))
        layout.FontColor = *marked;
}
