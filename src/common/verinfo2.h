#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Reads the string table of a program file's version block.
class TEPInfoExe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString LangId MEMBER LangId)
    Q_PROPERTY(QString ExeName MEMBER ExeName)

public:
    explicit TEPInfoExe(QObject *owner = nullptr);

    void Execute();

    QString LangId = QStringLiteral("0409");
    QString ExeName;

    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTradeMarks;
    QString ProductName;
    QString Comments;
    QString LastCompiledTime;
    // Declared for completeness; Execute leaves them empty.
    QString OriginalFilename;
    QString ProductVersion;
};

namespace version_block {

// The raw version block embedded in the file, or an empty array when the file
// has none or cannot be read. Implemented once per executable format.
QByteArray read(const QString &file_name);

// Looks up "StringFileInfo\<lang><codepage>\<key>" in a raw block; empty when absent.
QString query(const QByteArray &block, const QString &sub_block);

} // namespace version_block
