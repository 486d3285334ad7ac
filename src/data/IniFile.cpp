#include "IniFile.h"
#include "DataFolderCheck.h"
#include "common/MyAppData.h"

#include "common/PlainMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

// Debian's SimpleIni keeps the parser's code behind SI_IMPLEMENTATION and
// ships it compiled in libsimpleini.so; compiled here, the programs map no
// library of its own for it (upstream's header always holds the code).
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <unicode/localpointer.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <optional>

namespace {

const char *const utf8 = "UTF-8";
const char *const utf16le = "UTF-16LE";
const char *const windows1252 = "windows-1252";

// ICU's converters carry Windows' own tables. A byte or character without a
// counterpart stops the conversion: nothing is replaced behind the user's back.
icu::LocalUConverterPointer converter(const char *code_page)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUConverterPointer result(ucnv_open(code_page, &status));
    ucnv_setToUCallBack(result.getAlias(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    ucnv_setFromUCallBack(result.getAlias(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("No converter for ") + code_page);
    return result;
}

std::optional<QString> decode(const char *code_page, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    // None of the three encodings makes more UTF-16 units than it has bytes.
    QString text(bytes.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(converter(code_page).getAlias(), reinterpret_cast<UChar *>(text.data()),
                      int32_t(text.size()), bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(length);
    return text;
}

std::optional<QByteArray> encode(const char *code_page, QStringView text)
{
    if (text.isEmpty())
        return QByteArray();
    QByteArray bytes(text.size() * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(
        converter(code_page).getAlias(), bytes.data(), int32_t(bytes.size()),
        reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    bytes.truncate(length);
    return bytes;
}

bool same_name(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A value as the line holds it: quoted when the reader would otherwise take
// off its surrounding spaces or quotes.
QString stored_value(const QString &text)
{
    const bool quote =
        !text.isEmpty() &&
        (text.front().isSpace() || text.back().isSpace() ||
         (text.size() > 1 && text.front() == QLatin1Char('"') && text.back() == QLatin1Char('"')));
    return quote ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

// Files we told the user about in this run.
QSet<QString> &told_not_text()
{
    static QSet<QString> paths;
    return paths;
}

// Why the system refused to write the file, in the user's words, and what to do.
QString refused_write_cause(const QString &path, const QString &system_text)
{
    const QFileInfo file(path);
    const QString folder = file.absolutePath() + QLatin1Char('/');
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("The folder %1 does not exist. If it lies on a network share: is "
                              "the share mounted? Otherwise an administrator sets it up with: %2")
            .arg(folder, setup_command());
    const bool file_refused = file.exists() ? !file.isWritable() : !QFileInfo(folder).isWritable();
    if (file_refused)
        return QStringLiteral("%1 is read-only for user %2. An administrator gives the operators "
                              "write access with: %3, and adds %2 to the group it names.")
            .arg(file.exists() ? QStringLiteral("The file")
                               : QStringLiteral("The folder ") + folder,
                 logon_name(), setup_command());
    if (system_text.contains(QLatin1String("No space left"), Qt::CaseInsensitive) ||
        system_text.contains(QLatin1String("quota"), Qt::CaseInsensitive))
        return QStringLiteral("The disk that holds %1 is full. Free some space on it, then save "
                              "again.")
            .arg(folder);
    return QStringLiteral("The system says: %1. Save again once that is mended.").arg(system_text);
}

} // namespace

EIniWriteError::EIniWriteError(const QString &path, const QString &cause)
    : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString()),
      FCause(cause)
{
}

TIniFile::TIniFile(const QString &path) : FPath(path), FCodePage(utf8), FLineEnd("\r\n")
{
    QFile file(FPath);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that is there but cannot be read is not replaced by one
        // holding only our keys.
        if (QFile::exists(FPath))
            FReadError = file.errorString();
        return;
    }
    FRead = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        FReadError = file.errorString();
        FRead.clear();
        return;
    }
    if (read(FRead))
        return;
    FWhole = false;
    FLines.clear();
    if (!told_not_text().contains(FPath)) {
        told_not_text().insert(FPath);
        show_plain_message(QStringLiteral("The settings file\r\n%1\r\nholds bytes that are not "
                                          "text. The program uses the default settings until it "
                                          "ends and leaves the file as it is.")
                               .arg(FPath));
    }
}

bool TIniFile::read(const QByteArray &data)
{
    std::optional<QString> text;
    if (data.startsWith("\xFF\xFE")) {
        FCodePage = utf16le;
        FMark = data.left(2);
        text = decode(FCodePage, QByteArrayView(data).sliced(2));
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        FMark = data.left(3);
        text = decode(FCodePage, QByteArrayView(data).sliced(3));
    } else {
        // Plain ASCII tells nothing; Windows stations read a file without a
        // mark in their code page, so a name with an accent is written so.
        const bool ascii =
            std::all_of(data.begin(), data.end(), [](char c) { return uchar(c) < 0x80; });
        if (!data.isEmpty() && ascii)
            FCodePage = windows1252;
        text = decode(FCodePage, data);
        if (!text) {
            FCodePage = windows1252;
            text = decode(FCodePage, data);
        }
    }
    if (!text)
        return false;
    for (const QChar c : *text)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\r') &&
            c != QLatin1Char('\n'))
            return false;

    // Line ends as SimpleIni sees them: CR LF, LF or CR alone. In all three
    // encodings CR and LF are code units of their own, so the bytes and the
    // text split into the same lines.
    const QByteArrayView body = QByteArrayView(data).sliced(FMark.size());
    const qsizetype unit = FCodePage == utf16le ? 2 : 1;
    const auto byte_line_end = [&](qsizetype from) {
        for (; from < body.size(); from += unit) {
            const unsigned c =
                unit == 1 ? uchar(body[from]) : uchar(body[from]) | uchar(body[from + 1]) << 8;
            if (c == '\r' || c == '\n')
                break;
        }
        return from;
    };
    qsizetype byte = 0;
    qsizetype at = 0;
    while (at < text->size()) {
        qsizetype end = at;
        while (end < text->size() && (*text)[end] != QLatin1Char('\r') &&
               (*text)[end] != QLatin1Char('\n'))
            ++end;
        qsizetype next = end;
        if (next < text->size())
            next += (*text)[next] == QLatin1Char('\r') && next + 1 < text->size() &&
                            (*text)[next + 1] == QLatin1Char('\n')
                        ? 2
                        : 1;
        const QString line = text->sliced(at, end - at);
        const qsizetype byte_end = byte_line_end(byte);
        const qsizetype end_size = unit * (next - end);
        FLines.append({body.sliced(byte, byte_end - byte).toByteArray(),
                       body.sliced(byte_end, end_size).toByteArray(), line, parse(line)});
        byte = byte_end + end_size;
        at = next;
    }
    if (!FLines.isEmpty() && !FLines.front().End.isEmpty())
        FLineEnd = FLines.front().End;
    else if (unit == 2)
        FLineEnd = *encode(FCodePage, u"\r\n");
    return true;
}

// SimpleIni's reading of one line.
TIniFile::TEntry TIniFile::parse(const QString &text)
{
    // Without '=' or '[' SimpleIni finds neither a key nor a section.
    if (!text.contains(QLatin1Char('=')) && !text.contains(QLatin1Char('[')))
        return {};
    CSimpleIniW parser(true, false, false);
    parser.SetQuotes(true);
    const QByteArray bytes = text.toUtf8();
    CSimpleIniW::TNamesDepend sections;
    if (parser.LoadData(bytes.constData(), size_t(bytes.size())) < 0)
        return {};
    parser.GetAllSections(sections);
    if (sections.empty())
        return {};
    const char16_t *section = sections.front().pItem;
    CSimpleIniW::TNamesDepend keys;
    parser.GetAllKeys(section, keys);
    if (keys.empty())
        return {TEntry::Section, QString::fromUtf16(section), QString()};
    const char16_t *key = keys.front().pItem;
    return {TEntry::Key, QString::fromUtf16(key),
            QString::fromUtf16(parser.GetValue(section, key, u""))};
}

QString TIniFile::value(QStringView section, QStringView key) const
{
    const qsizetype at = find(section, key);
    return at < 0 ? QString() : FLines[at].Entry.Value;
}

QStringList TIniFile::keys(QStringView section) const
{
    QStringList result;
    bool inside = false;
    for (const TLine &line : FLines) {
        if (line.Entry.Kind == TEntry::Section)
            inside = same_name(line.Entry.Name, section);
        else if (inside && line.Entry.Kind == TEntry::Key &&
                 !result.contains(line.Entry.Name, Qt::CaseInsensitive))
            result.append(line.Entry.Name);
    }
    return result;
}

bool TIniFile::canHold(QStringView text) const
{
    return !FWhole || encode(FCodePage, text).has_value();
}

void TIniFile::setValue(QStringView section, QStringView key, const QString &text)
{
    const qsizetype at = find(section, key);
    if (at >= 0 && FLines[at].Entry.Value == text)
        return;
    // Key, '=' and the spaces after it stay as they were on a line we change.
    QString changed = key.toString() + QLatin1Char('=');
    if (at >= 0) {
        const QString &old = FLines[at].Text;
        qsizetype start = old.indexOf(QLatin1Char('=')) + 1;
        while (start < old.size() &&
               (old[start] == QLatin1Char(' ') || old[start] == QLatin1Char('\t')))
            ++start;
        changed = old.left(start);
    }
    changed += stored_value(text);
    const TEntry entry = parse(changed);
    if (entry.Kind != TEntry::Key || !same_name(entry.Name, key) || entry.Value != text)
        throw EIniWriteError(FPath, QStringLiteral("An INI line cannot hold \"%1\"").arg(changed));

    if (at >= 0) {
        setText(FLines[at], changed);
        return;
    }
    const qsizetype where = insertionPoint(section);
    if (FLines[where - 1].End.isEmpty())
        FLines[where - 1].End = FLineEnd;
    FLines.insert(where, newLine(changed));
}

void TIniFile::clearKeys(QStringView section)
{
    bool inside = false;
    for (qsizetype at = 0; at < FLines.size();) {
        const TEntry &entry = FLines[at].Entry;
        if (entry.Kind == TEntry::Section)
            inside = same_name(entry.Name, section);
        if (inside && entry.Kind == TEntry::Key)
            FLines.remove(at);
        else
            ++at;
    }
}

void TIniFile::save()
{
    // A file we could not read as text stays as it is; the user was told.
    if (!FWhole)
        return;
    QByteArray data = FMark;
    for (const TLine &line : FLines)
        data += line.Bytes + line.End;
    if (data == FRead)
        return;
    if (!FReadError.isEmpty())
        throw EIniWriteError(FPath, FReadError);
    QSaveFile file(FPath);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw EIniWriteError(FPath, refused_write_cause(FPath, file.errorString()));
}

// The first line of the key in the section, -1 when there is none. A section
// that appears twice counts as one, as for SimpleIni.
qsizetype TIniFile::find(QStringView section, QStringView key) const
{
    bool inside = false;
    for (qsizetype at = 0; at < FLines.size(); ++at) {
        const TEntry &entry = FLines[at].Entry;
        if (entry.Kind == TEntry::Section)
            inside = same_name(entry.Name, section);
        else if (inside && entry.Kind == TEntry::Key && same_name(entry.Name, key))
            return at;
    }
    return -1;
}

// Where a new key of the section goes: after the last key of the section's
// first appearance, or under a new section header at the end of the file.
qsizetype TIniFile::insertionPoint(QStringView section)
{
    qsizetype last = -1;
    for (qsizetype at = 0; at < FLines.size(); ++at) {
        const TEntry &entry = FLines[at].Entry;
        if (entry.Kind == TEntry::Section) {
            if (last >= 0)
                break;
            if (same_name(entry.Name, section))
                last = at;
        } else if (last >= 0 && entry.Kind == TEntry::Key) {
            last = at;
        }
    }
    if (last >= 0)
        return last + 1;

    if (!FLines.isEmpty()) {
        if (FLines.back().End.isEmpty())
            FLines.back().End = FLineEnd;
        if (!FLines.back().Text.trimmed().isEmpty())
            FLines.append(newLine(QString()));
    }
    FLines.append(newLine(QLatin1Char('[') + section.toString() + QLatin1Char(']')));
    return FLines.size();
}

TIniFile::TLine TIniFile::newLine(const QString &text) const
{
    TLine line;
    line.End = FLineEnd;
    setText(line, text);
    return line;
}

void TIniFile::setText(TLine &line, const QString &text) const
{
    const std::optional<QByteArray> bytes = encode(FCodePage, text);
    if (!bytes)
        throw EIniWriteError(FPath, QStringLiteral("The file's code page (%1) has no characters "
                                                   "for: %2")
                                        .arg(QLatin1String(FCodePage), text));
    line.Bytes = *bytes;
    line.Text = text;
    line.Entry = parse(text);
}
