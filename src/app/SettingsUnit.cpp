/*
 * A settings dialog for the database paths, operator names, auto-refresh switch and overdue days,
 * read from and written to the shared settings file. load_controls fills the m_ members from the
 * file. The widgets are built lazily on the first show by ensure_built, and show_loaded then
 * copies the members into them. FormCreate loads at start-up and sends out the names and the
 * refresh state without building any widget. Save checks every text before writing anything, then
 * reopens the data if the paths changed and emits signals for the main window. Any other close
 * reloads the file, dropping unsaved edits.
 */
#include "SettingsUnit.h"

#include "CheckInOpsUI.h"
#include "WidgetTools.h"
#include "common/MyAppData.h"
#include "common/MyFileOpsFMX.h"
#include "common/MymessageFMX.h"
#include "data/CheckInOps.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/ServerSetting.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>
#include <tuple>

// Null until assigned.
TSettingsForm *SettingsForm = nullptr;

namespace {

// An open folder: the style's own icon is a file.
QIcon folder_icon()
{
    // Drawn at 32 pixels: a back panel with a tab, then a lighter front flap over its lower part.
    return drawn_icon(32, [](QPainter &painter) {
        painter.setPen(QPen(QColor(0x80, 0x60, 0x20), 1.5));
        painter.setBrush(QColor(0xD8, 0xB0, 0x70));
        painter.drawPath(outline({{3, 7}, {12, 7}, {15, 10}, {28, 10}, {28, 26}, {3, 26}}));
        painter.setBrush(QColor(0xFF, 0xDE, 0xAD));
        painter.drawPath(outline({{3, 26}, {8, 15}, {31, 15}, {26, 26}}));
    });
}

QToolButton *browse_button(QToolButton *button, int tag)
{
    // The tag tells SpeedButton1Click which field the button fills: 1 is the gages database, 2 the
    // checked-out one.
    button->setProperty("tag", tag);
    button->setIcon(folder_icon());
    button->setToolTip(QStringLiteral("Browse"));
    return button;
}

// A settings file that Windows wrote in its code page holds only that code
// page's letters: a text beyond them is refused, with nothing saved.
bool settings_refuse(const QStringList &texts)
{
    // A non-empty result names the text that cannot be stored, shown trimmed in the title.
    const QString refused = settings_cannot_hold(texts);
    if (refused.isEmpty())
        return false;
    show_msg(QStringLiteral("Cannot Be Stored: %1").arg(refused.trimmed()),
             QStringLiteral("The settings file is in a Windows code page that has no letter for "
                            "some of this text. Nothing was saved."),
             0);
    return true;
}

} // namespace

// Only the window is set up here; the controls wait for ensure_built.
TSettingsForm::TSettingsForm(TDataModule1 *data, TRefreshLink *link, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_data(data), m_link(link)
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Checked In Settings"));
    setFixedSize(640, 480);
}

void TSettingsForm::ensure_built()
{
    // Label1 serves as the built flag: it is created first and never cleared.
    if (Label1)
        return;
    // Made in the order Tab goes through them.
    Label1 = named(new QLabel(QStringLiteral("Gages Database File:"), this), "Label1");
    GagesDatabaseEdit = named(new QLineEdit(this), "GagesDatabaseEdit");
    SpeedButton1 = browse_button(named(new QToolButton(this), "SpeedButton1"), 1);
    Label2 = named(new QLabel(QStringLiteral("Checked Out Gage Database File:"), this), "Label2");
    CheckedDatabaseEdit = named(new QLineEdit(this), "CheckedDatabaseEdit");
    SpeedButton2 = browse_button(named(new QToolButton(this), "SpeedButton2"), 2);
    Label3 = named(new QLabel(QStringLiteral("User Names:"), this), "Label3");
    Label4 = named(new QLabel(QStringLiteral("(list here, one per line)"), this), "Label4");
    UserMemo = named(new QPlainTextEdit(this), "UserMemo");
    RefreshCheckBox = named(new QCheckBox(QStringLiteral("Auto Refresh"), this), "RefreshCheckBox");
    OverdueDaysLabel = named(new QLabel(QStringLiteral("Overdue after (days, 0 = never):"), this),
                             "OverdueDaysLabel");
    OverdueDaysSpinBox = named(new QSpinBox(this), "OverdueDaysSpinBox");
    SaveButton = named(new QPushButton(QStringLiteral("Save"), this), "SaveButton");
    Button2 = named(new QPushButton(QStringLiteral("Cancel"), this), "Button2");

    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Lets this dialog see releases on the label, for Label1MouseUp.
    Label1->installEventFilter(this);
    // Each line is one name, so long names are not wrapped.
    UserMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // No name holds a tab: Tab goes on to the next control.
    UserMemo->setTabChangesFocus(true);

    auto *paths = new QGridLayout;
    paths->addWidget(Label1, 0, 0);
    paths->addWidget(GagesDatabaseEdit, 0, 1);
    paths->addWidget(SpeedButton1, 0, 2);
    paths->addWidget(Label2, 1, 0);
    paths->addWidget(CheckedDatabaseEdit, 1, 1);
    paths->addWidget(SpeedButton2, 1, 2);

    auto *names_heading = new QHBoxLayout;
    names_heading->addWidget(Label3);
    names_heading->addWidget(Label4);
    names_heading->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(RefreshCheckBox);
    buttons->addSpacing(24);
    buttons->addWidget(OverdueDaysLabel);
    buttons->addWidget(OverdueDaysSpinBox);
    buttons->addStretch();
    // 0 to 3650 days, that is up to ten years, with 0 meaning never overdue.
    OverdueDaysSpinBox->setRange(0, 3650);
    OverdueDaysLabel->setBuddy(OverdueDaysSpinBox);
    buttons->addWidget(SaveButton);
    buttons->addWidget(Button2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(paths);
    layout->addSpacing(8);
    layout->addLayout(names_heading);
    layout->addWidget(UserMemo, 1);
    layout->addLayout(buttons);

    // Neither button becomes the default, so Enter in a field neither saves nor closes the window.
    SaveButton->setAutoDefault(false);
    Button2->setAutoDefault(false);
    // Both browse buttons share one handler, which reads the button's tag.
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton2); });
    // Only a save that succeeds closes with mrOk; a refused one leaves the window open.
    connect(SaveButton, &QPushButton::clicked, this, [this] {
        if (SaveButtonClick())
            done(mrOk);
    });
    connect(Button2, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // The link's switch is the box as shown, saved or not.
    if (m_link)
        connect(RefreshCheckBox, &QCheckBox::toggled, m_link, &TRefreshLink::SetSwitch);
    // Fills the new controls from the values that load_controls last read.
    show_loaded();
}

void TSettingsForm::setVisible(bool visible)
{
    // Any show, including exec, builds the controls first.
    if (visible)
        ensure_built();
    QDialog::setVisible(visible);
}

void TSettingsForm::FormCreate()
{
    load_controls();
    // The names reach the main window before any widget exists.
    emit OperatorsChanged(m_opened_names);
    // Refresh starts from the stored switch, not from the checkbox.
    if (m_link && m_auto_refresh)
        m_link->start_auto_refresh();
}

void TSettingsForm::ExecAtOperators()
{
    // Built before the focus call so UserMemo exists; exec then reloads through showEvent.
    ensure_built();
    UserMemo->setFocus();
    exec();
}

void TSettingsForm::load_controls()
{
    // Both paths come from the settings file as one pair.
    std::tie(m_gages_path, m_checked_path) = load_database_paths();
    m_opened_names = load_users();
    m_auto_refresh = load_auto_refresh();
    m_overdue_days = load_overdue_days();
    // Once built, the controls show the fresh values, and the checkbox's toggled connection
    // carries any change to the link.
    if (Label1)
        show_loaded();
    else if (m_link) // as the box passes it on once it exists
        m_link->SetSwitch(m_auto_refresh);
}

void TSettingsForm::show_loaded()
{
    // Overwrites any unsaved edits in the controls.
    GagesDatabaseEdit->setText(m_gages_path);
    CheckedDatabaseEdit->setText(m_checked_path);
    UserMemo->setPlainText(m_opened_names.join(QLatin1Char('\n')));
    RefreshCheckBox->setChecked(m_auto_refresh);
    OverdueDaysSpinBox->setValue(m_overdue_days);
}

void TSettingsForm::showEvent(QShowEvent *event)
{
    // Another station may have changed the file since.
    if (!event->spontaneous())
        load_controls();
    QDialog::showEvent(event);
}

void TSettingsForm::SpeedButton1Click(QToolButton *sender)
{
    // The dialog starts in the folder of the database the field names now.
    const QLineEdit *field =
        sender->property("tag").toInt() == 1 ? GagesDatabaseEdit : CheckedDatabaseEdit;
    // A relative path is resolved against the data folder; for example, a field holding sub/g.db
    // gives the folder sub under the data folder.
    QString folder = QFileInfo(QDir(ProgramInfo.DataFolder), field->text()).absolutePath();
    // An empty field, or a folder that no longer exists, starts the dialog in the data folder
    // itself.
    if (field->text().isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir(ProgramInfo.DataFolder).absolutePath();
    const QString path = pick_file(QStringLiteral("Database"), QStringLiteral("Database"),
                                   QStringLiteral("*"), folder);
    // Cancelling the file dialog changes nothing.
    if (path.isEmpty())
        return;
    const int tag = sender->property("tag").toInt();
    if (tag == 1)
        GagesDatabaseEdit->setText(path);
    else if (tag == 2)
        CheckedDatabaseEdit->setText(path);
    // The chosen paths are saved at once, without Save, once they pass the code-page check. Names,
    // switch and days are not saved here.
    if (settings_refuse({GagesDatabaseEdit->text(), CheckedDatabaseEdit->text()}))
        return;
    try {
        save_database_paths(GagesDatabaseEdit->text(), CheckedDatabaseEdit->text());
    } catch (const EIniWriteError &error) {
        // The chosen path stays in its field for Save.
        show_write_refused(error);
    }
}

bool TSettingsForm::SaveButtonClick()
{
    // A refused write is told, and the window stays open with the edits.
    try {
        // save_controls returns false after showing its own message; only EIniWriteError is caught
        // here.
        return save_controls();
    } catch (const EIniWriteError &error) {
        show_write_refused(error);
        return false;
    }
}

bool TSettingsForm::save_controls()
{
    // Every line, blank ones included, goes through valid_user_name.
    const QStringList lines = UserMemo->toPlainText().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The first bad name stops everything before any write.
        if (!valid_user_name(line)) {
            show_msg(QStringLiteral("Invalid User Name: %1").arg(line.trimmed()),
                     QStringLiteral("A user name cannot hold \"=\" or a control character, "
                                    "start with \"[\", \";\" or \"#\", or be longer than %1 "
                                    "characters. Nothing was saved.")
                         .arg(max_user_name_length),
                     0);
            return false;
        }
    }
    // A password would lie in the shared file in plain text.
    for (const QLineEdit *edit : {GagesDatabaseEdit, CheckedDatabaseEdit}) {
        // A non-empty result explains why the path cannot be stored and is shown as one sentence.
        if (const QString refusal = refused_setting(edit->text().trimmed()); !refusal.isEmpty()) {
            show_msg(QStringLiteral("Database Setting Not Saved"),
                     QStringLiteral("The database setting cannot be saved: %1 Nothing was saved.")
                         .arg(refusal),
                     0);
            return false;
        }
    }
    // One code-page check covers both paths and every name line together.
    if (settings_refuse(QStringList{GagesDatabaseEdit->text(), CheckedDatabaseEdit->text()} +
                        lines))
        return false;

    // From here the writes happen in order. An EIniWriteError stops at the failing step, leaving
    // the earlier ones written, and SaveButtonClick reports it.
    save_database_paths(GagesDatabaseEdit->text(), CheckedDatabaseEdit->text());
    // New paths are used at once: the list is read again from them.
    if (m_data && load_database_paths() != m_data->Paths()) {
        // The data is closed first, so refresh_list, reached through DatabasesChanged, reads the
        // list from the new paths.
        m_data->Close();
        emit DatabasesChanged();
    }
    // Names another station added since the window opened stay.
    save_users(lines, m_opened_names);
    // The box gets the names as stored: trimmed, no blank lines, no repeats.
    m_opened_names = load_users();
    emit OperatorsChanged(m_opened_names);
    save_auto_refresh(RefreshCheckBox->isChecked());
    save_overdue_days(OverdueDaysSpinBox->value());
    // The spin box's value is emitted, not re-read from the file.
    emit OverdueDaysSaved(OverdueDaysSpinBox->value());
    // The link follows the saved checkbox: started when it is on, stopped when it is off.
    if (m_link && RefreshCheckBox->isChecked())
        m_link->start_auto_refresh();
    else if (m_link)
        m_link->stop_auto_refresh();
    return true;
}

// Only a Ctrl plus left-button release throws; other clicks on the label do nothing.
void TSettingsForm::Label1MouseUp(QMouseEvent *event)
{
    // A diagnostic: the crash reporter's window shows this machine's details.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))
        throw std::runtime_error("Computer Info");
}

bool TSettingsForm::eventFilter(QObject *watched, QEvent *event)
{
    // The event is never consumed here, so the label still gets the release.
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease)
        Label1MouseUp(static_cast<QMouseEvent *>(event));
    return QDialog::eventFilter(watched, event);
}

// Escape and the title bar's close button come here and close the window as Cancel does.
void TSettingsForm::reject()
{
    done(mrCancel);
}

// Reloading resets the checkbox, whose toggled connection also sets the link's switch back to the
// stored value.
void TSettingsForm::done(int result)
{
    // Edits not saved are forgotten: the switch's state is saved again when
    // the main window closes.
    if (result != mrOk)
        load_controls();
    QDialog::done(result);
}
