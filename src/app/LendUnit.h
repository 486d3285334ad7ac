#pragma once

#include <QDeadlineTimer>
#include <QDialog>
#include <QHash>
#include <QTime>

#include <functional>
#include <optional>
#include <vector>

class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QStringListModel;
class QTimer;
class QToolButton;
class TDataModule1;
class TGageGrid;
class TGageTable;
class TScanSelection;
struct TLendResult;

// The Lend window: the gages in the crib, a worker, and OUT. Gages are
// picked as at the counter (scanned or typed serial numbers and ids, or by
// hand in the list), and lent to the worker by the operator picked in the
// main window. Not modal: it stays open beside the main window.
class TLendForm : public QDialog
{
    Q_OBJECT

public:
    // current_operator: the operator picked in the main window, empty when none.
    TLendForm(TDataModule1 *data, std::function<QString()> current_operator,
              QWidget *parent = nullptr);
    ~TLendForm() override;

    // Shows the window with the crib and the names read afresh.
    void ShowLend();
    // Reads the crib again, keeping what is selected.
    void RefreshList();
    // Enter in the scan box: the gage joins the selection; an empty box lends.
    void ScanEditReturnPressed();
    void ScanCode(const QString &code);
    void OutButtonClick();

    QLabel *OperatorLabel;
    QLineEdit *WorkerEdit;
    QLineEdit *ScanEdit;
    QLabel *ScanNoticeLabel;
    QToolButton *OutButton;
    QLabel *CountLabel;
    QPushButton *RefreshButton;
    TGageGrid *LendGrid;
    QLabel *ConfirmationLabel;
    // The crib as the list shows it.
    TGageTable *CribTable;

signals:
    // A lend was stored: the counter's list and the other stations follow.
    void Lent();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // A lend whose gages are read, waiting while another station holds a
    // database: it is tried again from the event loop until its time is up.
    struct TPendingLend
    {
        std::vector<qint64> gage_ids;
        QString worker;
        QString user;
        QTime when;
        QDeadlineTimer deadline;
    };
    void try_lend();
    void end_lend();
    void show_counts();
    void show_outcome(const QString &text, bool failed);
    void read_names();

    TDataModule1 *m_data;
    std::function<QString()> m_operator;
    TScanSelection *m_scanned;
    QStringListModel *m_names;
    std::optional<TPendingLend> m_lend;
    QTimer *m_retry;
};

extern TLendForm *LendForm;
// Makes the Lend window with what it is given and wired to; set by the
// program's start-up.
extern std::function<TLendForm *()> make_lend_form;

// The window menu's command: makes the Lend window when first needed, and
// shows it.
void show_lend();
