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
// auto-refresh switch are edited. Created once, after the main window; its
// controls are made when it is first shown, so that the start does not wait
// for them. Each opening shows the settings file as it is then; closing
// without Save forgets the edits. New paths close the data module it is
// given; the switch starts and stops the link it is given.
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
    // Makes the controls, showing what was last read, unless they exist:
    // for whoever reaches them before the window was first shown.
    void ensure_built();
    void setVisible(bool visible) override;

    // Both browse buttons; the clicked button's tag names the path field.
    void SpeedButton1Click(QToolButton *sender);
    // False when a name or the write was refused: the window stays open.
    bool SaveButtonClick();
    void Label1MouseUp(QMouseEvent *event);

    // Null until ensure_built.
    QLabel *Label1 = nullptr;
    QLineEdit *GagesDatabaseEdit = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *CheckedDatabaseEdit = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QPlainTextEdit *UserMemo = nullptr;
    QCheckBox *RefreshCheckBox = nullptr;
    QLabel *OverdueDaysLabel = nullptr;
    // Days a gage may be out before the list marks it; 0: no mark.
    QSpinBox *OverdueDaysSpinBox = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *Button2 = nullptr;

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
    // Paths, names, switch and days as the settings file holds them, into
    // the controls once they exist; until then the switch goes to the link.
    void load_controls();
    // What was last read, into the controls.
    void show_loaded();
    // SaveButtonClick's work; a refused write throws EIniWriteError.
    bool save_controls();

    TDataModule1 *m_data;
    TRefreshLink *m_link;
    // The names the file held when the names box was filled.
    QStringList m_opened_names;
    // The rest of the settings file as last read.
    QString m_gages_path;
    QString m_checked_path;
    bool m_auto_refresh = false;
    int m_overdue_days = 0;
};

extern TSettingsForm *SettingsForm;
