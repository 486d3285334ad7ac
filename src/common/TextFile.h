#pragma once

#include <QString>

// The text of a file, or of standard input for "-", read as UTF-8 without a
// leading byte order mark. error is empty when it was read, otherwise it says
// why not: the file cannot be read, or a byte that is not UTF-8 (with its line).
struct TTextFile
{
    QString text;
    QString error;
};
TTextFile read_utf8_text(const QString &path);
