/*
 * Writes and reads comma-separated text. csv_field quotes a single value only when it must, and
 * csv_record joins such fields with commas. TCsvReader walks a view of the text one record per
 * next() call, keeping a position and a line number that next, take_line_break and fail share.
 * fail moves the position to the end, so every later next() returns false while error() keeps the
 * message.
 */
#include "CsvText.h"

QString csv_field(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled inside the surrounding quotes: a"b becomes "a""b".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csv_record(const QStringList &fields)
{
    QString record;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            record += QLatin1Char(',');
        record += csv_field(fields[i]);
    }
    return record;
}

namespace {

// Lines a piece of text breaks: at each LF, at each CR not followed by one.
qsizetype line_breaks(QStringView text)
{
    // A CR LF pair counts once, at its LF, the same as take_line_break, so m_line stays in step
    // across line breaks inside quoted fields.
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n') ||
            (text[i] == QLatin1Char('\r') &&
             (i + 1 == text.size() || text[i + 1] != QLatin1Char('\n'))))
            ++count;
    }
    return count;
}

} // namespace

bool TCsvReader::fail(qsizetype line, const QString &why)
{
    m_error = QStringLiteral("line %1: %2").arg(line).arg(why);
    m_at = m_text.size();
    return false;
}

void TCsvReader::take_line_break()
{
    // Precondition: m_at is at a CR or an LF. A CR followed by an LF is stepped over as one break.
    if (m_text[m_at] == QLatin1Char('\r') && m_at + 1 < m_text.size() &&
        m_text[m_at + 1] == QLatin1Char('\n'))
        ++m_at;
    ++m_at;
    ++m_line;
}

bool TCsvReader::next(TCsvRecord &record)
{
    const auto line_break = [](QChar c) {
        return c == QLatin1Char('\r') || c == QLatin1Char('\n');
    };
    // Blank lines are skipped but still counted, so record.line names the line where the record
    // really starts.
    while (m_at < m_text.size() && line_break(m_text[m_at]))
        take_line_break();
    if (m_at >= m_text.size() || !m_error.isEmpty())
        return false;
    record.line = m_line;
    record.fields.clear();
    for (;;) {
        QString field;
        if (m_at < m_text.size() && m_text[m_at] == QLatin1Char('"')) {
            // The opening line is kept so that an unclosed quote is reported where it began, not
            // at the end of the text.
            const qsizetype opened = m_line;
            ++m_at;
            for (;;) {
                const qsizetype quote = m_text.indexOf(QLatin1Char('"'), m_at);
                if (quote < 0)
                    return fail(opened, QStringLiteral("a quoted field is not closed"));
                const QStringView part = m_text.sliced(m_at, quote - m_at);
                // Most quoted fields hold no quote: one copy of the slice.
                if (field.isNull())
                    field = part.toString();
                else
                    field += part;
                m_line += line_breaks(part);
                m_at = quote + 1;
                // A doubled quote adds one literal quote and scanning goes on, so "a""b" reads a,
                // then a quote, then b, giving a"b.
                if (m_at < m_text.size() && m_text[m_at] == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++m_at;
                    continue;
                }
                break;
            }
            // After a closing quote only a comma, a line break or the end of the text may follow.
            if (m_at < m_text.size() && m_text[m_at] != QLatin1Char(',') &&
                !line_break(m_text[m_at]))
                return fail(m_line, QStringLiteral("text follows the closing quote of a field"));
        } else {
            const qsizetype start = m_at;
            while (m_at < m_text.size() && m_text[m_at] != QLatin1Char(',') &&
                   !line_break(m_text[m_at]))
                ++m_at;
            field = m_text.sliced(start, m_at - start).toString();
        }
        record.fields.append(std::move(field));
        // A last record without a line end finishes at the end of the text.
        if (m_at >= m_text.size())
            return true;
        // A comma always starts another field, so "a," at the end of the text gives the fields "a"
        // and "".
        if (m_text[m_at] == QLatin1Char(',')) {
            ++m_at;
            continue;
        }
        take_line_break();
        return true;
    }
}
