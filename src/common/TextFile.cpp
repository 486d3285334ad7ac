/*
 * Reads a whole file, or standard input, into a QString as strict UTF-8. It returns either the
 * text or a message naming the source and why it could not be read.
 */
#include "TextFile.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdio>

TTextFile read_utf8_text(const QString &path)
{
    QFile file;
    const bool standard_input = path == QLatin1String("-");
    const bool opened = standard_input ? file.open(stdin, QIODevice::ReadOnly)
                                       : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    const QString name = standard_input ? QStringLiteral("standard input") : path;
    if (!opened)
        return {{}, QStringLiteral("cannot read %1: %2").arg(name, file.errorString())};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("cannot read %1: %2").arg(name, file.errorString())};
    // The byte order mark is dropped before decoding, so it never reaches the text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        // Old Access exports may be in a Windows code page: name where.
        const qsizetype bad = text.indexOf(QChar::ReplacementCharacter);
        const qsizetype line = text.left(std::max<qsizetype>(bad, 0)).count(QLatin1Char('\n')) + 1;
        return {{},
                QStringLiteral("%1 is not UTF-8 text (line %2); convert it first, for example "
                               "with iconv -f WINDOWS-1252 -t UTF-8")
                    .arg(name)
                    .arg(line)};
    }
    return {text, {}};
}
