/*
 * Reads and writes the check-in settings in CheckIn.ini in the data folder. These are the two
 * database paths, the operator names, auto-refresh, the overdue day count and the saved column
 * states. Each function opens the file afresh and each writer saves at once, so no state is held
 * between calls. Operator names are the keys of the Users section, with empty values. They are
 * filtered through valid_user_name both on load and on save.
 */
#include "CheckInOps.h"

#include "DaysOut.h"
#include "common/MyAppData.h"
#include "common/PlainMessage.h"

#include <algorithm>

namespace {

const char16_t *const section_checkin = u"CheckIn";
const char16_t *const section_users = u"Users";

// An empty setting gives the default file in the data folder. A value containing '/', '\\' or ':'
// is taken as a path as it stands; a bare name is placed in the data folder. Example: "old.mdb"
// becomes the data folder followed by "old.mdb".
QString database_path(const QString &value, const QString &default_name)
{
    if (value.isEmpty())
        return ProgramInfo.DataFolder + default_name;
    const bool has_folder = value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\')) ||
                            value.contains(QLatin1Char(':'));
    return has_folder ? value : ProgramInfo.DataFolder + value;
}

} // namespace

QString settings_file_path()
{
    return ProgramInfo.DataFolder + QStringLiteral("CheckIn.ini");
}

std::pair<QString, QString> load_database_paths()
{
    const TIniFile ini(settings_file_path());
    return {
        database_path(ini.value(section_checkin, u"GagesDatabase"), QStringLiteral("gages.mdb")),
        database_path(ini.value(section_checkin, u"CheckedDatabase"),
                      QStringLiteral("checkedout.mdb"))};
}

void save_database_paths(const QString &gages_text, const QString &checked_text)
{
    TIniFile ini(settings_file_path());
    ini.setValue(section_checkin, u"GagesDatabase", gages_text);
    ini.setValue(section_checkin, u"CheckedDatabase", checked_text);
    ini.save();
}

QStringList load_users()
{
    QStringList names = TIniFile(settings_file_path()).keys(section_users);
    // A name edited into the file by hand may hold what no name may: it is
    // left out, and said so, with its control characters shown as codes.
    QStringList skipped;
    // Each invalid name is removed from the returned list and collected, quoted, for a single
    // message.
    names.removeIf([&skipped](const QString &name) {
        if (valid_user_name(name))
            return false;
        QString shown;
        for (const QChar c : name)
            shown += c.category() == QChar::Other_Control
                         ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                         : QString(c);
        skipped << QLatin1Char('"') + shown + QLatin1Char('"');
        return true;
    });
    if (!skipped.isEmpty())
        show_plain_message(QStringLiteral("%1 holds operator names that cannot be used, and they "
                                          "are left out: %2. Correct them in the Settings "
                                          "window.")
                               .arg(settings_file_path(), skipped.join(QStringLiteral(", "))));
    return names;
}

QString settings_cannot_hold(const QStringList &texts)
{
    // Returns the first text the file cannot hold, or an empty string when all of them fit or the
    // list is empty.
    const TIniFile ini(settings_file_path());
    for (const QString &text : texts)
        if (!ini.canHold(text))
            return text;
    return QString();
}

bool valid_user_name(const QString &name)
{
    // '#' starts a comment line for our reader, as ';' does for Windows.
    // Control characters (line breaks among them) would garble the file, a
    // terminal or the log.
    const QString trimmed = name.trimmed();
    const bool control = std::any_of(trimmed.begin(), trimmed.end(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; });
    // Length is measured after trimming, so surrounding spaces do not count toward
    // max_user_name_length.
    return trimmed.size() <= max_user_name_length && !trimmed.contains(QLatin1Char('=')) &&
           !control && !trimmed.startsWith(QLatin1Char('[')) &&
           !trimmed.startsWith(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('#'));
}

namespace {

// Trimmed names of the lines, without blank lines and repeats (any case).
QStringList user_names(const QStringList &lines)
{
    QStringList names;
    for (const QString &line : lines) {
        const QString name = line.trimmed();
        // The settings window refuses names a key cannot hold before it saves.
        if (name.isEmpty() || !valid_user_name(name) || names.contains(name, Qt::CaseInsensitive))
            continue;
        names.append(name);
    }
    return names;
}

void write_users(TIniFile &ini, const QStringList &names)
{
    // The whole section is replaced, so any name missing from names is deleted from the file.
    ini.clearKeys(section_users);
    for (const QString &name : names)
        ini.setValue(section_users, name, QString());
    ini.save();
}

} // namespace

void save_users(const QStringList &lines)
{
    TIniFile ini(settings_file_path());
    write_users(ini, user_names(lines));
}

void save_users(const QStringList &lines, const QStringList &opened)
{
    // Read and written in one go: another station's names between the two are kept.
    TIniFile ini(settings_file_path());
    const QStringList stored = ini.keys(section_users);
    const auto in = [](const QStringList &list, const QString &name) {
        return list.contains(name, Qt::CaseInsensitive);
    };
    QStringList names = user_names(lines);
    // A name the window had when it opened but that is no longer stored was removed by another
    // station. It is dropped even if it is still in the lines.
    names.removeIf([&](const QString &name) { return in(opened, name) && !in(stored, name); });
    // Stored names the window never saw were added elsewhere and are kept. Names that were opened
    // but are missing from the lines were deleted here and stay out. Example: opened {A,B}, lines
    // {A,C} and stored {A,B,D} give A, C, D.
    for (const QString &name : stored) {
        if (!in(opened, name) && !in(names, name))
            names.append(name);
    }
    write_users(ini, names);
}

bool load_auto_refresh()
{
    bool ok = false;
    // Any whole number other than 0 turns auto-refresh on; missing or non-numeric text turns it
    // off.
    const long long value =
        TIniFile(settings_file_path()).value(section_checkin, u"AutoRefresh").toLongLong(&ok);
    return ok && value != 0;
}

void save_auto_refresh(bool on)
{
    TIniFile ini(settings_file_path());
    ini.setValue(section_checkin, u"AutoRefresh", on ? QStringLiteral("1") : QStringLiteral("0"));
    ini.save();
}

int load_overdue_days()
{
    bool ok = false;
    const QString text = TIniFile(settings_file_path()).value(section_checkin, u"OverdueDays");
    // Missing or non-numeric text gives default_overdue_days, and a negative count becomes 0.
    const int days = text.trimmed().toInt(&ok);
    if (!ok)
        return default_overdue_days;
    return std::max(days, 0);
}

void save_overdue_days(int days)
{
    TIniFile ini(settings_file_path());
    // Negative counts are stored as 0, the same floor that load applies.
    ini.setValue(section_checkin, u"OverdueDays", QString::number(std::max(days, 0)));
    ini.save();
}

QString read_column_states()
{
    return TIniFile(settings_file_path()).value(section_checkin, u"ColumnStates");
}

void write_column_states(const QString &text)
{
    TIniFile ini(settings_file_path());
    ini.setValue(section_checkin, u"ColumnStates", text);
    ini.save();
}
