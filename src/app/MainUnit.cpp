#include "MainUnit.h"

#include "CheckInOpsUI.h"
#include "GageGrid.h"
#include "SettingsUnit.h"
#include "Style.h"
#include "SystemMenu.h"
#include "WidgetTools.h"
#include "common/ProcessMarker.h"
#include "data/CheckInOps.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/GageCheckIn.h"
#include "data/GageTable.h"
#include "messaging/MailslotLinkStatus.h"
#include "messaging/MailslotTerminal.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TMainForm *MainForm = nullptr;

namespace {

constexpr int top_band_height = 135;

// The check-in button's look: a bold arrow pointing back, as a return.
QIcon back_arrow_icon()
{
    return drawn_icon(64, [](QPainter &painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0xDE, 0xAD));
        painter.drawEllipse(2, 2, 60, 60);
        painter.setBrush(Qt::black);
        painter.drawPath(
            outline({{12, 32}, {32, 12}, {32, 24}, {52, 24}, {52, 40}, {32, 40}, {32, 52}}));
    });
}

void set_point_size(QWidget *widget, qreal size)
{
    QFont font = widget->font();
    font.setPointSizeF(size);
    widget->setFont(font);
}

} // namespace

TMainForm::TMainForm(QWidget *parent)
    : QWidget(parent, system_menu_window_flags()),
      Label1(named(new QLabel(QStringLiteral("Quenby"), this), "Label1")),
      Label2(named(new QLabel(QStringLiteral("Operator:"), this), "Label2")),
      UserComboBox(named(new QComboBox(this), "UserComboBox")),
      Label4(named(new QLabel(QStringLiteral("IN"), this), "Label4")),
      CheckInButton(named(new QToolButton(this), "CheckInButton")),
      Label3(named(new QLabel(QStringLiteral("Checked-Out Gage List"), this), "Label3")),
      RefreshButton(named(new QPushButton(QStringLiteral("Refresh"), this), "RefreshButton")),
      TMSFMXGrid1(named(new TGageGrid(this), "TMSFMXGrid1")),
      LinkStatusLabel(named(new QLabel(this), "LinkStatusLabel")),
      StoreStatusLabel(named(new QLabel(this), "StoreStatusLabel"))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quenby"));
    setStyleSheet(quenby_style_sheet());

    auto *top_band = named(new QWidget(this), "TopBand");
    top_band->setFixedHeight(top_band_height);
    set_point_size(Label1, 24);
    Label1->setAlignment(Qt::AlignCenter);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The operator box is drawn at one and a half times its normal size.
    set_point_size(UserComboBox, UserComboBox->font().pointSizeF() * 1.5);
    UserComboBox->setMinimumWidth(int(UserComboBox->sizeHint().width() * 1.5));
    UserComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    set_point_size(Label4, 18);
    CheckInButton->setFixedSize(40, 40);
    CheckInButton->setIcon(back_arrow_icon());
    CheckInButton->setIconSize(QSize(36, 36));
    CheckInButton->setAutoRaise(true);
    CheckInButton->setToolTip(QStringLiteral("Check in"));

    auto *operator_row = new QHBoxLayout;
    operator_row->addStretch();
    operator_row->addWidget(Label2);
    operator_row->addWidget(UserComboBox);
    operator_row->addSpacing(12);
    operator_row->addWidget(Label4);
    operator_row->addWidget(CheckInButton);
    operator_row->addStretch();
    auto *top_layout = new QVBoxLayout(top_band);
    top_layout->addWidget(Label1);
    top_layout->addLayout(operator_row);

    RefreshButton->setFixedSize(80, 26);
    auto *header_row = new QHBoxLayout;
    header_row->addStretch();
    header_row->addWidget(Label3);
    header_row->addSpacing(16);
    header_row->addWidget(RefreshButton);
    header_row->addStretch();

    // Status texts under the list: what the databases warn of at the left
    // end, the link's state at the right end.
    LinkStatusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LinkStatusLabel->setWordWrap(true); // a long reason must not widen the window
    StoreStatusLabel->setWordWrap(true);
    auto *status_row = new QHBoxLayout;
    status_row->setObjectName(QStringLiteral("StatusRow"));
    status_row->addWidget(StoreStatusLabel, 1);
    status_row->addWidget(LinkStatusLabel);
    ShowLinkStatus(TLinkStatus());
    ShowStoreStatus();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(top_band);
    layout->addLayout(header_row);
    layout->addWidget(TMSFMXGrid1, 1);
    layout->addLayout(status_row);

    if (DataModule1)
        TMSFMXGrid1->setModel(DataModule1->GageMasterTable);
    TMSFMXGrid1->SetDesignLayout();
    TMSFMXGrid1->OnGetCellLayout = [this](int col, int row, TCellLayout &cell, TCellState state) {
        TMSFMXGrid1GetCellLayout(col, row, cell, state);
    };
    connect(RefreshButton, &QPushButton::clicked, this, &TMainForm::RefreshButtonClick);
    connect(CheckInButton, &QToolButton::clicked, this, &TMainForm::CheckInButtonClick);
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

void TMainForm::FormCreate()
{
    m_marker = std::make_unique<TProcessMarker>(QStringLiteral("QuenbyMutex"));
    build_system_menu(QStringLiteral("about,history,settings"));
    load_column_states();
    TMSFMXGrid1->ClearRowSelect();
    setWindowTitle(QStringLiteral("Quenby"));
    Label1->setText(QStringLiteral("Quenby"));
}

void TMainForm::FormDestroy()
{
    if (RefreshTerminal)
        stop_auto_refresh();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TMainForm::FormClose()
{
    // A refused write is told, and the window closes all the same.
    try {
        save_column_states();
        // Without the settings window there is no switch to save; the stored one stays.
        if (SettingsForm)
            save_auto_refresh(SettingsForm->RefreshCheckBox->isChecked());
    } catch (const EIniWriteError &error) {
        show_msg(QString::fromStdString(error.what()), error.cause(), 0);
    }
}

QString TMainForm::get_user() const
{
    return UserComboBox->currentIndex() < 0 ? QString() : UserComboBox->currentText();
}

void TMainForm::refresh_list()
{
    if (DataModule1) {
        TMSFMXGrid1->setUpdatesEnabled(false);
        try {
            DataModule1->RefreshList();
        } catch (const EDatabaseError &error) {
            TMSFMXGrid1->setUpdatesEnabled(true);
            if (!error.foreseen())
                throw;
            // Requests from stations keep coming while the message is open:
            // one message at a time.
            if (!m_telling_refresh_failure) {
                m_telling_refresh_failure = true;
                show_msg(error.title(), error.text(), 0);
                m_telling_refresh_failure = false;
            }
        } catch (...) {
            TMSFMXGrid1->setUpdatesEnabled(true);
            throw;
        }
        TMSFMXGrid1->setUpdatesEnabled(true);
    }
    ShowStoreStatus();
    load_column_states();
    TMSFMXGrid1->viewport()->update();
}

void TMainForm::RefreshButtonClick()
{
    refresh_list();
    UserComboBox->setFocus();
}

namespace {

// Why a gage was not checked in, for the body of its "Gage Not Found" box.
QString not_released_reason(TGageTable::TRelease result, qint64 gage_id)
{
    switch (result) {
    case TGageTable::TRelease::AlreadyIn:
        return QStringLiteral("It was already checked in at another station.");
    case TGageTable::TRelease::Gone:
        return QStringLiteral("It is no longer in the gages database.");
    case TGageTable::TRelease::OutOfService:
        return QStringLiteral("It is out of service in the gages database and was left as it is.");
    case TGageTable::TRelease::Duplicate:
        return QStringLiteral("Gage_ID %1 is on more than one row of GageMaster, so it was not "
                              "checked in. Ask the administrator to remove the duplicate.")
            .arg(gage_id);
    case TGageTable::TRelease::Released:
        break;
    }
    return {};
}

} // namespace

void TMainForm::CheckInButtonClick()
{
    if (TMSFMXGrid1->FocusedRow() < 1 || !DataModule1 ||
        DataModule1->GageMasterTable->RecordCount() < 1) {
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
    std::vector<qint64> gage_ids;
    gage_ids.reserve(size_t(rows.size()));
    try {
        for (int row : rows)
            gage_ids.push_back(
                gage_id_of(TMSFMXGrid1->Cells(TGageTable::colGage_ID, row).toString()));
    } catch (const EConvertError &error) {
        show_msg(QStringLiteral("Invalid Gage ID"),
                 QString::fromUtf8(error.what()) + QStringLiteral(" Nothing was checked in."), 0);
        return;
    }

    std::vector<TCheckInOutcome> outcomes;
    // Another station's write is waited for, a few seconds at most.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        outcomes = check_in_gages(*DataModule1, gage_ids, user);
    } catch (const EDatabaseError &error) {
        QGuiApplication::restoreOverrideCursor();
        if (!error.foreseen())
            throw;
        show_msg(error.title(),
                 error.fault() == TDatabaseFault::OutcomeUnknown
                     ? error.text()
                     : QStringLiteral("Nothing was checked in. ") + error.text(),
                 0);
        return;
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    QGuiApplication::restoreOverrideCursor();

    for (const TCheckInOutcome &outcome : outcomes) {
        if (outcome.result != TGageTable::TRelease::Released)
            show_msg(QStringLiteral("Gage Not Found"),
                     QStringLiteral("Gage ID: ") + QString::number(outcome.gage.gage_id) +
                         QLatin1Char('\n') +
                         not_released_reason(outcome.result, outcome.gage.gage_id),
                     0);
    }
    refresh_list();
    send_refresh();
}

void TMainForm::MailslotTerminal1NewMessage(QObject *, quint32, quint16 payload_size)
{
    if (!RefreshTerminal)
        return;
    // Stations write 8-bit text in the system's code page; the test is case-sensitive.
    const QByteArray payload = RefreshTerminal->Message().read(payload_size);
    if (QString::fromLocal8Bit(payload).contains(QLatin1String("refreshin")))
        RefreshButtonClick();
}

void TMainForm::ShowLinkStatus(const TLinkStatus &status)
{
    LinkStatusLabel->setText(link_status_text(status));
}

void TMainForm::ShowStoreStatus()
{
    StoreStatusLabel->setText(DataModule1 ? DataModule1->StoreWarning() : QString());
}

void TMainForm::TMSFMXGrid1GetCellLayout(int, int, TCellLayout &layout, TCellState state)
{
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
    case TCellState::Fixed:
    case TCellState::FixedSelected:
        break;
    }
}
