#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Comma-separated values as spreadsheets read them (RFC 4180).

// A field as it is, or in double quotes (inner quotes doubled) when it holds
// a comma, a quote or a line break.
QString csv_field(const QString &text);
// The fields of one record, quoted where needed, without the line end.
QString csv_record(const QStringList &fields);

// One record read, with the line of the text where it starts (from 1).
struct TCsvRecord
{
    qsizetype line = 0;
    QStringList fields;
};

// Reads records as spreadsheets and mdb-export write them: a field in double
// quotes may hold commas, doubled quotes and line breaks; a record ends at a
// CR LF, an LF or a CR outside quotes. Blank lines are passed over.
class TCsvReader
{
public:
    explicit TCsvReader(QStringView text) : m_text(text) {}

    // The next record into record; false at the end of the text or at a
    // fault (then error() says which, naming its line).
    bool next(TCsvRecord &record);
    QString error() const { return m_error; }
    // Line breaks in the text not yet read: at most the records still to come.
    qsizetype remaining_lines() const { return m_text.sliced(m_at).count(QLatin1Char('\n')); }

private:
    bool fail(qsizetype line, const QString &why);
    // Steps over one line break at m_at, counting the line.
    void take_line_break();

    QStringView m_text;
    qsizetype m_at = 0;
    qsizetype m_line = 1;
    QString m_error;
};
