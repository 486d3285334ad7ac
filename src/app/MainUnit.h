#pragma once

#include "data/GageTable.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDataModule1;
class TListFilter;
class TGageGrid;
class TProcessMarker;
class TRefreshLink;
class TScanKeys;
class TScanSelection;
class QTimer;
struct TCellLayout;
struct TLinkStatus;
struct TReport;
struct TCheckInResult;
enum class TCellState;
enum class TRowMark;

// The main window: operator row with the scan box, check-in button and the
// checked-out gage list. Works on the data module and the auto-refresh link
// it is given; without a data module it shows an empty list.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    explicit TMainForm(TDataModule1 *data = nullptr, TRefreshLink *link = nullptr,
                       QWidget *parent = nullptr);
    ~TMainForm() override;

    void FormCreate();
    void FormDestroy();

    QString get_user() const;
    void refresh_list();

    void RefreshButtonClick();
    void CheckInButtonClick();
    // Enter in the scan box: the listed gage with that serial number (any
    // case) or Gage_ID joins the selection; an empty box checks in.
    void ScanEditReturnPressed();
    // A scanned code: its gage joins the scanned selection (the first scan of
    // a sequence starts it afresh), or the notice beside the box says why not.
    void ScanCode(const QString &code);
    // Asks for the settings window at the operator names.
    void AddOperatorsButtonClick();
    // The operator box gets these names, with none chosen.
    void SetOperators(const QStringList &names);
    void TMSFMXGrid1GetCellLayout(int col, int row, TCellLayout &layout, TCellState state);
    // A frame on the auto-refresh link: another station's request refreshes the list.
    void MailslotTerminal1NewMessage(QObject *sender, quint32 sender_id, quint16 payload_size);
    // The auto-refresh link's state in the status row.
    void ShowLinkStatus(const TLinkStatus &status);
    // What the databases warn of (SQLite files on a network share) in the status row.
    void ShowStoreStatus();
    // The days a gage may be out before its row is marked; 0: none is.
    void ShowOverdueDays(int days);
    // The receipt of the last check-in here; none before the first.
    const TReport *LastReceipt() const { return m_receipt.get(); }

    QLabel *Label1;
    QLabel *Label2;
    QComboBox *UserComboBox;
    QPushButton *AddOperatorsButton;
    QLabel *ScanLabel;
    QLineEdit *ScanEdit;
    QLabel *ScanNoticeLabel;
    QLabel *Label4;
    QToolButton *CheckInButton;
    QToolButton *MenuButton;
    QLabel *Label3;
    QLabel *CountLabel;
    QPushButton *RefreshButton;
    // Narrows the list to the rows that hold its text (Ctrl+F; Escape empties it).
    QLineEdit *FilterEdit;
    TGageGrid *TMSFMXGrid1;
    // What the last check-in did, under the list.
    QLabel *ConfirmationLabel;
    QLabel *LinkStatusLabel;
    QLabel *StoreStatusLabel;

signals:
    // The operator wants to add operator names.
    void OperatorsWanted();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape clears the selection and the scan box.
    void keyPressEvent(QKeyEvent *event) override;

private:
    // A check-in whose gages are read, waiting while another station holds
    // a database: it is tried again from the event loop until its time is up.
    struct TPendingCheckIn
    {
        std::vector<qint64> gage_ids;
        QHash<qint64, QString> serials;
        QHash<qint64, QString> descriptions;
        QString user;
        QTime when;
        QDeadlineTimer deadline;
    };
    void try_check_in();
    void end_check_in();
    // The check-in's return receipt, for the menu's Return Receipt.
    void keep_receipt(const TCheckInResult &checked, const TPendingCheckIn &done);
    void FormClose();
    // The list row's mark, by its days out and calibration date.
    TRowMark row_mark(int col, int row) const;
    void show_counts();
    void show_first_run();
    // The last outcome of a check-in or a refresh, under the list.
    void show_outcome(const QString &text, bool failed);

    // The selection and focus as gages, to be found again after a re-read.
    struct TKeptSelection
    {
        std::vector<TGageKey> selected;
        std::optional<TGageKey> focused;
        int column;
    };
    TKeptSelection keep_selection() const;
    void restore_selection(const TKeptSelection &kept);

    // A row's overdue mark, kept over the cells of one paint of the list.
    struct TOverdueMemo
    {
        quint64 paint = 0;
        int row = 0;
        bool overdue = false;
    };

    TDataModule1 *m_data;
    TRefreshLink *m_link;
    std::unique_ptr<TProcessMarker> m_marker;
    TListFilter *m_filter;
    int m_overdue_days;
    std::unique_ptr<TReport> m_receipt;
    bool m_telling_refresh_failure = false;
    bool m_outcome_failed = false;
    TScanSelection *m_scanned;
    TScanKeys *m_scan_keys;
    std::optional<TPendingCheckIn> m_check_in;
    QTimer *m_check_in_retry;
    mutable TOverdueMemo m_overdue_memo;
};

extern TMainForm *MainForm;
