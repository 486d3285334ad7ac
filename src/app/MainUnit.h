#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TGageGrid;
class TProcessMarker;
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

private:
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
};

extern TMainForm *MainForm;
