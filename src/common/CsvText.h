#pragma once

#include <QString>
#include <QStringList>

// Comma-separated values as spreadsheets read them (RFC 4180).

// A field as it is, or in double quotes (inner quotes doubled) when it holds
// a comma, a quote or a line break.
QString csv_field(const QString &text);
// The fields of one record, quoted where needed, without the line end.
QString csv_record(const QStringList &fields);
