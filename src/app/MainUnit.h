#pragma once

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
class TGageGrid;
class TProcessMarker;
class TScanKeys;
class TScanSelection;
class QTimer;
struct TCellLayout;
struct TLinkStatus;
enum class TCellState;

// The main window: operator row with the scan box, check-in button and the
// checked-out gage list.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget *parent = nullptr);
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
    // Opens the settings window at the operator names.
    void AddOperatorsButtonClick();
    void TMSFMXGrid1GetCellLayout(int col, int row, TCellLayout &layout, TCellState state);
    // A frame on the auto-refresh link: another station's request refreshes the list.
    void MailslotTerminal1NewMessage(QObject *sender, quint32 sender_id, quint16 payload_size);
    // The auto-refresh link's state in the status row.
    void ShowLinkStatus(const TLinkStatus &status);
    // What the databases warn of (SQLite files on a network share) in the status row.
    void ShowStoreStatus();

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
    TGageGrid *TMSFMXGrid1;
    // What the last check-in did, under the list.
    QLabel *ConfirmationLabel;
    QLabel *LinkStatusLabel;
    QLabel *StoreStatusLabel;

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
        QStringList id_texts;
        QHash<qint64, QString> serials;
        QString user;
        QTime when;
        QDeadlineTimer deadline;
    };
    void try_check_in();
    void end_check_in();
    void FormClose();
    // The grid row of the listed gage the code names; 0 when none.
    int find_listed_gage(const QString &code) const;
    void show_counts();
    void show_first_run();
    // The last outcome of a check-in or a refresh, under the list.
    void show_outcome(const QString &text, bool failed);

    std::unique_ptr<TProcessMarker> m_marker;
    bool m_telling_refresh_failure = false;
    bool m_outcome_failed = false;
    TScanSelection *m_scanned;
    TScanKeys *m_scan_keys;
    std::optional<TPendingCheckIn> m_check_in;
    QTimer *m_check_in_retry;
};

extern TMainForm *MainForm;
