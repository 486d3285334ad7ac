#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The modal window where the database paths, the operator names and the
// auto-refresh switch are edited. Created once, after the main window, whose
// operator box it fills.
class TSettingsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TSettingsForm(QWidget *parent = nullptr);

    void FormCreate();

    // Both browse buttons; the clicked button's tag names the path field.
    void SpeedButton1Click(QToolButton *sender);
    // False when a name was refused and nothing was saved.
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
    // The close box and Escape give Cancel's result.
    void reject() override;
};

extern TSettingsForm *SettingsForm;
