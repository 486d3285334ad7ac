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
class QToolButton;

// The modal window where the database paths, the operator names and the
// auto-refresh switch are edited. Created once, after the main window, whose
// operator box it fills. Each opening shows the settings file as it is then;
// closing without Save forgets the edits.
class TSettingsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TSettingsForm(QWidget *parent = nullptr);

    void FormCreate();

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
    QPushButton *SaveButton;
    QPushButton *Button2;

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

    // The names the file held when the names box was filled.
    QStringList m_opened_names;
};

extern TSettingsForm *SettingsForm;
