#pragma once

#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class TDataModule1;
class THistoryTable;
struct THistoryFilter;

// The check-in history: every return, newest first, with who had the gage
// and since when; a filter, a date range, a count and an export to CSV.
// Created when first asked for, and kept; it stays open beside the main
// window and follows the list of the data module it is given: every re-read
// there reads the history again.
class THistoryForm : public QWidget
{
    Q_OBJECT

public:
    explicit THistoryForm(TDataModule1 *data = nullptr, QWidget *parent = nullptr);

    // Opens the history on the databases the settings name (again, when they
    // changed) and reads it; false, after a message, when they cannot be read.
    bool OpenHistory();
    // Reads the rows that pass the filter box and the date range.
    void ApplyFilter();
    THistoryFilter CurrentFilter() const;

    void RefreshButtonClick();
    void ExportButtonClick();

    QLineEdit *FilterEdit;
    QCheckBox *FromCheckBox;
    QDateEdit *FromDateEdit;
    QCheckBox *ToCheckBox;
    QDateEdit *ToDateEdit;
    QPushButton *RefreshButton;
    QLabel *CountLabel;
    QPushButton *ExportButton;
    QTableView *HistoryGrid;
    QLabel *StatusLabel;
    // Returns checked in whose log rows wait to be written (THistoryTable::PendingNotice).
    QLabel *PendingLabel;
    THistoryTable *HistoryTable;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowCount();
    void ReadFailed(const QString &title, const QString &text, bool foreseen);

    QTimer *m_typing;
    QTimer *m_following;     // a re-read of the main window's list asks for one here
    bool m_counting = false; // the filter's count is asked for
    bool m_telling_failure = false;
};

extern THistoryForm *HistoryForm;
