#include "GageRows.h"

#include <algorithm>
#include <iterator>

namespace {

// Lengths and numbers in a row's record take seven bits a byte, the high bit
// telling that more follow.
char *put_number(char *to, quint64 number)
{
    while (number >= 0x80) {
        *to++ = char(number | 0x80);
        number >>= 7;
    }
    *to++ = char(number);
    return to;
}

const char *get_number(const char *from, quint64 &number)
{
    number = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = quint8(*from++);
        number |= quint64(byte & 0x7f) << shift;
        if (byte < 0x80)
            return from;
    }
}

constexpr size_t max_number_bytes = 10;

} // namespace

void TGageRows::append(std::optional<qint64> gage_id,
                       const QByteArrayView (&fields)[gage_field_count])
{
    // Large enough that a block holds hundreds of rows, small enough to come
    // from the heap rather than a mapping of its own.
    constexpr size_t block_size = size_t(64) * 1024;
    size_t most = 1 + max_number_bytes;
    for (const QByteArrayView &field : fields)
        most += max_number_bytes + size_t(field.size());
    if (most > m_room) {
        m_room = std::max(block_size, most);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_room));
        m_free = m_blocks.back().get();
    }
    char *to = m_free;
    m_rows.push_back(to);
    *to++ = char(gage_id.has_value());
    if (gage_id) // negative ids in few bytes too: the sign goes to the lowest bit
        to = put_number(to, (quint64(*gage_id) << 1) ^ quint64(*gage_id >> 63));
    for (int c = 0; c < gage_field_count; ++c) {
        if (c == colGage_ID && gage_id)
            continue;
        to = put_number(to, quint64(fields[c].size()));
        to = std::copy(fields[c].begin(), fields[c].end(), to);
    }
    m_room -= size_t(to - m_free);
    m_free = to;
}

void TGageRows::append(TGageRows &&more)
{
    // The shorter index moves: the first screenful goes before the rest.
    if (m_rows.size() < more.m_rows.size()) {
        more.m_rows.insert(more.m_rows.begin(), m_rows.begin(), m_rows.end());
        m_rows = std::move(more.m_rows);
    } else {
        m_rows.insert(m_rows.end(), more.m_rows.begin(), more.m_rows.end());
    }
    std::move(more.m_blocks.begin(), more.m_blocks.end(), std::back_inserter(m_blocks));
    more = {};
}

std::optional<qint64> TGageRows::gage_id(size_t row) const
{
    const char *from = m_rows[row];
    if (*from == 0)
        return std::nullopt;
    quint64 number = 0;
    get_number(from + 1, number);
    return qint64(number >> 1) ^ -qint64(number & 1);
}

QByteArrayView TGageRows::field(size_t row, int column) const
{
    const char *from = m_rows[row];
    const bool whole_id = *from++ != 0;
    quint64 number = 0;
    int stored = column;
    if (whole_id) {
        if (column == colGage_ID)
            return {};
        from = get_number(from, number);
        // The fields after the id follow straight on.
        if (column > colGage_ID)
            --stored;
    }
    for (int c = 0;; ++c) {
        from = get_number(from, number);
        if (c == stored)
            return QByteArrayView(from, qsizetype(number));
        from += number;
    }
}
