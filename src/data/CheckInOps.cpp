#include "CheckInOps.h"

#include "app/GageGrid.h"
#include "app/MainUnit.h"
#include "app/SettingsUnit.h"
#include "app/Style.h"
#include "common/MyAppData.h"
#include "common/MymessageFMX.h"
#include "messaging/MailslotTerminal.h"

#include <QCheckBox>
#include <QFile>
#include <QSaveFile>

#include <SimpleIni.h>

namespace {

const char16_t *const section_checkin = u"CheckIn";
const char16_t *const section_users = u"Users";

const char16_t *chars(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// One read of CheckIn.ini, changed in memory and written back whole.
// The file is UTF-8 (the Windows program reads it as ANSI, which is the same
// for plain ASCII names and paths). Keys compare without regard to case,
// keep their order, and sections, keys and comments we do not know are
// written back as they were. Line ends stay as the file had them; a new file
// gets the Windows CR LF.
class TIniFile
{
public:
    TIniFile() : FPath(settings_file_path()), FIni(true, true, false)
    {
        FIni.SetSpaces(false);
        FIni.SetQuotes(true);
        QFile file(FPath);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray data = file.readAll();
        FSignature = data.startsWith("\xEF\xBB\xBF");
        if (data.contains('\n') && !data.contains("\r\n"))
            FLineEnd = "\n";
        if (FIni.LoadData(data.constData(), size_t(data.size())) < 0)
            FIni.Reset();
    }

    QString value(const char16_t *section, const char16_t *key) const
    {
        const char16_t *found = FIni.GetValue(section, key, nullptr);
        return found ? QString::fromUtf16(found) : QString();
    }

    void setValue(const char16_t *section, const char16_t *key, const QString &text)
    {
        if (FIni.SetValue(section, key, chars(text), nullptr, true) < 0)
            throw EIniWriteError(FPath);
    }

    QStringList keys(const char16_t *section) const
    {
        CSimpleIniW::TNamesDepend names;
        FIni.GetAllKeys(section, names);
        names.sort(CSimpleIniW::Entry::LoadOrder());
        QStringList result;
        for (const auto &name : names)
            result.append(QString::fromUtf16(name.pItem));
        return result;
    }

    void clearKeys(const char16_t *section)
    {
        FIni.SetValue(section, nullptr, nullptr);
        for (const QString &key : keys(section))
            FIni.Delete(section, chars(key), false);
    }

    void save()
    {
        std::string text;
        CSimpleIniW::StringWriter writer(text);
        if (FIni.Save(writer, FSignature) < 0)
            throw EIniWriteError(FPath);
        QByteArray data = QByteArray::fromStdString(text);
        // The writer puts two blank lines before a section; one is the
        // file's own layout. Values are single lines, so every '\n' is a
        // line end.
        while (data.contains("\n\n\n"))
            data.replace("\n\n\n", "\n\n");
        data.replace("\n", FLineEnd);
        QSaveFile file(FPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
            throw EIniWriteError(FPath);
    }

private:
    QString FPath;
    CSimpleIniW FIni;
    bool FSignature = false;
    const char *FLineEnd = "\r\n";
};

QString database_path(const QString &value, const QString &default_name)
{
    if (value.isEmpty())
        return ProgramInfo.DataFolder + default_name;
    const bool has_folder = value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\')) ||
                            value.contains(QLatin1Char(':'));
    return has_folder ? value : ProgramInfo.DataFolder + value;
}

} // namespace

EIniWriteError::EIniWriteError(const QString &path)
    : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString())
{
}

QString settings_file_path()
{
    return ProgramInfo.DataFolder + QStringLiteral("CheckIn.ini");
}

std::pair<QString, QString> load_database_paths()
{
    const TIniFile ini;
    return {
        database_path(ini.value(section_checkin, u"GagesDatabase"), QStringLiteral("gages.mdb")),
        database_path(ini.value(section_checkin, u"CheckedDatabase"),
                      QStringLiteral("checkedout.mdb"))};
}

void save_database_paths(const QString &gages_text, const QString &checked_text)
{
    TIniFile ini;
    ini.setValue(section_checkin, u"GagesDatabase", gages_text);
    ini.setValue(section_checkin, u"CheckedDatabase", checked_text);
    ini.save();
}

QStringList load_users()
{
    return TIniFile().keys(section_users);
}

bool valid_user_name(const QString &name)
{
    // '#' starts a comment line for our reader, as ';' does for Windows.
    const QString trimmed = name.trimmed();
    return !trimmed.contains(QLatin1Char('=')) && !trimmed.contains(QLatin1Char('\n')) &&
           !trimmed.contains(QLatin1Char('\r')) && !trimmed.startsWith(QLatin1Char('[')) &&
           !trimmed.startsWith(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('#'));
}

void save_users(const QStringList &lines)
{
    QStringList names;
    for (const QString &line : lines) {
        const QString name = line.trimmed();
        // The settings window refuses names a key cannot hold before it saves.
        if (name.isEmpty() || !valid_user_name(name) || names.contains(name, Qt::CaseInsensitive))
            continue;
        names.append(name);
    }
    TIniFile ini;
    ini.clearKeys(section_users);
    for (const QString &name : names)
        ini.setValue(section_users, chars(name), QString());
    ini.save();
}

bool load_auto_refresh()
{
    bool ok = false;
    const long long value = TIniFile().value(section_checkin, u"AutoRefresh").toLongLong(&ok);
    return ok && value != 0;
}

void save_auto_refresh(bool on)
{
    TIniFile ini;
    ini.setValue(section_checkin, u"AutoRefresh", on ? QStringLiteral("1") : QStringLiteral("0"));
    ini.save();
}

QString read_column_states()
{
    return TIniFile().value(section_checkin, u"ColumnStates");
}

void write_column_states(const QString &text)
{
    TIniFile ini;
    ini.setValue(section_checkin, u"ColumnStates", text);
    ini.save();
}

void load_column_states()
{
    if (MainForm)
        MainForm->TMSFMXGrid1->SetColumnStates(read_column_states());
}

void save_column_states()
{
    if (MainForm)
        write_column_states(MainForm->TMSFMXGrid1->ColumnStates());
}

TMailslotTerminal *RefreshTerminal = nullptr;

void start_auto_refresh()
{
    if (!MainForm || !SettingsForm || !SettingsForm->RefreshCheckBox->isChecked() ||
        RefreshTerminal)
        return;
    RefreshTerminal = new TMailslotTerminal(MainForm);
    RefreshTerminal->SetOnNewMessage(MainForm, &TMainForm::MailslotTerminal1NewMessage);
    QObject::connect(RefreshTerminal, &TMailslotTerminal::LinkStatusChanged, MainForm,
                     &TMainForm::ShowLinkStatus);
    MainForm->ShowLinkStatus(RefreshTerminal->LinkStatus());
    // Broadcasts go to "CheckOut" on every machine of the workgroup.
    RefreshTerminal->SetMailslotName(QStringLiteral("CheckOut"));
    RefreshTerminal->SetInterval(2500);
}

void stop_auto_refresh()
{
    if (!RefreshTerminal)
        return;
    delete RefreshTerminal;
    RefreshTerminal = nullptr;
    if (MainForm)
        MainForm->ShowLinkStatus(TLinkStatus());
}

void send_refresh()
{
    if (!RefreshTerminal)
        return;
    RefreshTerminal->SetMailslotName(QStringLiteral("CheckOut"));
    static const char request[] = "refreshout"; // sent with its terminating zero
    RefreshTerminal->WriteMessage(request, sizeof request);
}

QString link_status_text(const TLinkStatus &status)
{
    switch (status.State) {
    case TLinkState::Off:
        break;
    case TLinkState::On:
        return QStringLiteral("Auto refresh: on");
    case TLinkState::ThisComputerOnly:
        return QStringLiteral("Auto refresh: on for this computer only (%1)").arg(status.Reason);
    case TLinkState::Error:
        return QStringLiteral("Auto refresh: error (%1)").arg(status.Reason);
    }
    return QStringLiteral("Auto refresh: off");
}

int show_msg(const QString &title, const QString &body, int message_type)
{
    TMy box;
    box.setMyStylebook(quenby_style_sheet());
    box.setTextColor(0xFFFFFFFF);
    box.setTitleCaption(QStringLiteral("Brenmoor"));
    return box.Mess(title, body, message_type);
}
