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

// The flag byte: bit 0 tells a whole-number id; then two bits per date field
// tell the form it is kept in.
constexpr quint8 whole_id_flag = 1;
enum TDateForm : quint8
{
    dfText,
    dfDateTime, // "yyyy-MM-dd hh:mm:ss"
    dfDate,     // "yyyy-MM-dd"
};
constexpr int date_fields[] = {colCheckedOutDate, gage_field_calibration_due};

int date_flag_shift(int field)
{
    return field == colCheckedOutDate ? 1 : field == gage_field_calibration_due ? 3 : -1;
}

TDateForm date_form(quint8 flags, int field)
{
    const int shift = date_flag_shift(field);
    return shift < 0 ? dfText : TDateForm((flags >> shift) & 3);
}

// A date's numbers, each in as many bits as its largest value needs (month to
// 15, day and hour to 31, minute and second to 63): any digits in those ranges
// are kept, a date that does not exist as well, so the text always comes back
// as it was. Packed year first, so that packed dates sort as their texts do.
constexpr int part_digits[] = {4, 2, 2, 2, 2, 2};
constexpr int part_bits[] = {14, 4, 5, 5, 6, 6};
constexpr char part_separators[] = "-- ::";

struct TDateLayout
{
    int parts;
    qsizetype text_size;
    size_t packed_size;
};
constexpr TDateLayout date_layouts[] = {{0, 0, 0}, {6, 19, 5}, {3, 10, 3}};

// The form a date's text can be kept in, and its number for it.
TDateForm pack_date(QByteArrayView text, quint64 &packed)
{
    for (const TDateForm form : {dfDateTime, dfDate}) {
        const TDateLayout &layout = date_layouts[form];
        if (text.size() != layout.text_size)
            continue;
        packed = 0;
        qsizetype at = 0;
        int part = 0;
        for (; part < layout.parts; ++part) {
            if (part > 0 && text[at++] != part_separators[part - 1])
                break;
            int value = 0;
            for (int d = 0; d < part_digits[part]; ++d, ++at) {
                if (text[at] < '0' || text[at] > '9')
                    return dfText;
                value = value * 10 + (text[at] - '0');
            }
            if (value >= 1 << part_bits[part])
                break;
            packed = packed << part_bits[part] | quint64(value);
        }
        if (part == layout.parts)
            return form;
    }
    return dfText;
}

} // namespace

TGageField::TGageField(const char *packed_date, int form)
{
    const TDateLayout &layout = date_layouts[form];
    quint64 value = 0;
    for (size_t b = 0; b < layout.packed_size; ++b)
        value = value << 8 | quint8(packed_date[b]);
    m_size = layout.text_size;
    qsizetype end = m_size;
    for (int part = layout.parts - 1; part >= 0; --part) {
        int number = int(value & ((1U << part_bits[part]) - 1));
        value >>= part_bits[part];
        for (int d = 0; d < part_digits[part]; ++d, number /= 10)
            m_text[--end] = char('0' + number % 10);
        if (part > 0)
            m_text[--end] = part_separators[part - 1];
    }
}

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
    quint8 flags = gage_id ? whole_id_flag : 0;
    quint64 dates[gage_field_count] = {};
    for (const int field : date_fields)
        flags |= quint8(pack_date(fields[field], dates[field]) << date_flag_shift(field));
    char *to = m_free;
    m_rows.push_back(to);
    *to++ = char(flags);
    if (gage_id) // negative ids in few bytes too: the sign goes to the lowest bit
        to = put_number(to, (quint64(*gage_id) << 1) ^ quint64(*gage_id >> 63));
    for (int c = 0; c < gage_field_count; ++c) {
        if (c == colGage_ID && gage_id)
            continue;
        if (const TDateForm form = date_form(flags, c)) {
            for (size_t b = date_layouts[form].packed_size; b-- > 0; dates[c] >>= 8)
                to[b] = char(dates[c]);
            to += date_layouts[form].packed_size;
            continue;
        }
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
    if ((quint8(*from) & whole_id_flag) == 0)
        return std::nullopt;
    quint64 number = 0;
    get_number(from + 1, number);
    return qint64(number >> 1) ^ -qint64(number & 1);
}

TGageField TGageRows::field(size_t row, int column) const
{
    const char *from = m_rows[row];
    const auto flags = quint8(*from++);
    const bool whole_id = (flags & whole_id_flag) != 0;
    quint64 number = 0;
    if (whole_id) {
        if (column == colGage_ID)
            return {};
        from = get_number(from, number);
    }
    for (int c = 0;; ++c) {
        if (c == colGage_ID && whole_id)
            continue;
        if (const TDateForm form = date_form(flags, c)) {
            if (c == column)
                return TGageField(from, form);
            from += date_layouts[form].packed_size;
            continue;
        }
        from = get_number(from, number);
        if (c == column)
            return TGageField(QByteArrayView(from, qsizetype(number)));
        from += number;
    }
}
