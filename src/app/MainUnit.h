#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class TGageGrid;
class TProcessMarker;
struct TCellLayout;
struct TLinkStatus;
enum class TCellState;

// The main window: operator row, check-in button and the checked-out gage list.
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
    void TMSFMXGrid1GetCellLayout(int col, int row, TCellLayout &layout, TCellState state);
    // A frame on the auto-refresh link: a request containing "refreshin" refreshes the list.
    void MailslotTerminal1NewMessage(QObject *sender, quint32 sender_id, quint16 payload_size);
    // The auto-refresh link's state in the status row.
    void ShowLinkStatus(const TLinkStatus &status);
    // What the databases warn of (SQLite files on a network share) in the status row.
    void ShowStoreStatus();

    QLabel *Label1;
    QLabel *Label2;
    QComboBox *UserComboBox;
    QLabel *Label4;
    QToolButton *CheckInButton;
    QLabel *Label3;
    QPushButton *RefreshButton;
    TGageGrid *TMSFMXGrid1;
    QLabel *LinkStatusLabel;
    QLabel *StoreStatusLabel;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormClose();

    std::unique_ptr<TProcessMarker> m_marker;
    bool m_telling_refresh_failure = false;
};

extern TMainForm *MainForm;
