#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <stdexcept>

// A write the system refused; the text names the file, the cause says why.
class EIniWriteError : public std::runtime_error
{
public:
    EIniWriteError(const QString &path, const QString &cause);
    const QString &cause() const { return FCause; }

private:
    QString FCause;
};

// One read of an INI file that Windows stations share, changed in memory and
// written back.
//
// The file keeps the encoding it has: UTF-16LE when it starts with that
// byte-order mark (a Windows Unicode profile), UTF-8 when it starts with the
// UTF-8 mark or is valid UTF-8 as a whole and not plain ASCII, otherwise
// Windows-1252 (the Western ANSI code page, in which Windows stations read a
// file without a mark). A new file is UTF-8 without a mark, with CR LF line
// ends.
//
// SimpleIni reads each line, so the syntax is its own (keys compared without
// regard to case, values trimmed, surrounding double quotes taken off). A
// write replaces only the text after "=" on the line of a key that changed,
// removes the lines of removed keys and adds new keys after the last key of
// their section (a new section at the end, after a blank line). Every other
// byte, line ends included, is written back as it was read.
//
// A file that is not text (a NUL byte or another control character, or bytes
// its encoding cannot decode) reads as empty and is never written; the user
// is told once per run.
class TIniFile
{
public:
    explicit TIniFile(const QString &path);

    QString value(QStringView section, QStringView key) const;
    // The key names of the section in file order, each once.
    QStringList keys(QStringView section) const;
    // False when the file's encoding has no bytes for some character of it
    // (never for a file that is not written anyway).
    bool canHold(QStringView text) const;

    void setValue(QStringView section, QStringView key, const QString &text);
    void clearKeys(QStringView section);
    // Writes the file when its bytes changed: through a new file renamed over
    // the old one, or in place when the folder refuses new files but the file
    // may be written (as Windows always does).
    void save();

private:
    struct TEntry
    {
        enum TKind
        {
            Other,
            Section,
            Key
        };
        TKind Kind = Other;
        QString Name;
        QString Value;
    };
    struct TLine
    {
        QByteArray Bytes; // as in the file, without the line end
        QByteArray End;   // as in the file; empty on a last line without one
        QString Text;
        TEntry Entry;
    };

    bool read(const QByteArray &data);
    static TEntry parse(const QString &text);
    qsizetype find(QStringView section, QStringView key) const;
    qsizetype insertionPoint(QStringView section);
    TLine newLine(const QString &text) const;
    void setText(TLine &line, const QString &text) const;

    QString FPath;
    const char *FCodePage;
    QByteArray FMark;
    QByteArray FLineEnd;
    QList<TLine> FLines;
    QByteArray FRead;
    QString FReadError;
    bool FWhole = true;
};
