#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QToolButton;
class TDataModule1;
class TRefreshLink;

// The modal window where the database paths, the operator names and the
// auto-refresh switch are edited. Created once, after the main window. Each
// opening shows the settings file as it is then; closing without Save forgets
// the edits. New paths close the data module it is given; the switch starts
// and stops the link it is given.
class TSettingsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TSettingsForm(TDataModule1 *data = nullptr, TRefreshLink *link = nullptr,
                           QWidget *parent = nullptr);

    // Hands out the stored operator names and starts the link when its switch is on.
    void FormCreate();
    // Opens the window modally with the operator names in focus.
    void ExecAtOperators();

    // Both browse buttons; the clicked button's tag names the path field.
    void SpeedButton1Click(QToolButton *sender);
    // False when a name or the write was refused: the window stays open.
    bool SaveButtonClick();
    void Label1MouseUp(QMouseEvent *event);

    QLabel *Label1;
    QLineEdit *GagesDatabaseEdit;
    QToolButton *SpeedButton1;
    QLabel *Label2;
    QLineEdit *CheckedDatabaseEdit;
    QToolButton *SpeedButton2;
    QLabel *Label3;
    QLabel *Label4;
    QPlainTextEdit *UserMemo;
    QCheckBox *RefreshCheckBox;
    QLabel *OverdueDaysLabel;
    // Days a gage may be out before the list marks it; 0: no mark.
    QSpinBox *OverdueDaysSpinBox;
    QPushButton *SaveButton;
    QPushButton *Button2;

signals:
    // The operator names as stored: at creation and after each Save.
    void OperatorsChanged(const QStringList &names);
    // Save closed the databases for new paths: the list is to be read again.
    void DatabasesChanged();
    // After a save, with the overdue limit as stored.
    void OverdueDaysSaved(int days);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // The close box and Escape give Cancel's result.
    void reject() override;
    void done(int result) override;

private:
    // Paths, names and switch as the settings file holds them.
    void load_controls();
    // SaveButtonClick's work; a refused write throws EIniWriteError.
    bool save_controls();

    TDataModule1 *m_data;
    TRefreshLink *m_link;
    // The names the file held when the names box was filled.
    QStringList m_opened_names;
};

extern TSettingsForm *SettingsForm;
