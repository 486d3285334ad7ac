#include "GageRows.h"

#include <QtEndian>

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

// Large enough that a block holds hundreds of rows, small enough to come
// from the heap rather than a mapping of its own.
constexpr size_t block_size = size_t(64) * 1024;

// The flag byte: bit 0 tells a whole-number id; then two bits per date field
// tell the form it is kept in.
constexpr quint8 whole_id_flag = 1;
enum TDateForm : quint8
{
    dfText,
    dfDateTime, // "yyyy-MM-dd hh:mm:ss"
    dfDate,     // "yyyy-MM-dd"
};
constexpr int date_flag_shift(int field)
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

// Two digits' value, or -1 where either is no digit.
int two_digits(const char *text)
{
    const auto tens = unsigned(text[0] - '0'), ones = unsigned(text[1] - '0');
    return tens < 10 && ones < 10 ? int(tens * 10 + ones) : -1;
}

// The form a date's text can be kept in, and its number for it. Read by hand:
// every row has two dates, and the list is read at every refresh.
TDateForm pack_date(QByteArrayView text, quint64 &packed)
{
    const qsizetype size = text.size();
    if (size != date_layouts[dfDateTime].text_size && size != date_layouts[dfDate].text_size)
        return dfText;
    const char *p = text.data();
    const int century = two_digits(p), year = two_digits(p + 2), month = two_digits(p + 5),
              day = two_digits(p + 8);
    if ((century | year | month | day) < 0 || p[4] != '-' || p[7] != '-' ||
        month >= 1 << part_bits[1] || day >= 1 << part_bits[2])
        return dfText;
    packed = (quint64(century * 100 + year) << part_bits[1] | quint64(month)) << part_bits[2] |
             quint64(day);
    if (size == date_layouts[dfDate].text_size)
        return dfDate;
    const int hour = two_digits(p + 11), minute = two_digits(p + 14), second = two_digits(p + 17);
    if ((hour | minute | second) < 0 || p[10] != ' ' || p[13] != ':' || p[16] != ':' ||
        hour >= 1 << part_bits[3] || minute >= 1 << part_bits[4] || second >= 1 << part_bits[5])
        return dfText;
    packed = ((packed << part_bits[3] | quint64(hour)) << part_bits[4] | quint64(minute))
                 << part_bits[5] |
             quint64(second);
    return dfDateTime;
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
    size_t most = 1 + max_number_bytes;
    for (const QByteArrayView &field : fields)
        most += max_number_bytes + size_t(field.size());
    if (most > m_room) {
        m_room = std::max(block_size, most);
        if (m_room == block_size && !m_spare.empty()) {
            m_blocks.push_back({std::move(m_spare.back()), m_room});
            m_spare.pop_back();
        } else {
            m_blocks.push_back({std::make_unique_for_overwrite<char[]>(m_room), m_room});
        }
        m_free = m_blocks.back().bytes.get();
    }
    char *to = m_free;
    m_rows.push_back(to);
    char *const flags = to++;
    if (gage_id) // negative ids in few bytes too: the sign goes to the lowest bit
        to = put_number(to, (quint64(*gage_id) << 1) ^ quint64(*gage_id >> 63));
    const auto put_text = [&to](QByteArrayView text) {
        to = put_number(to, quint64(text.size()));
        to = std::copy(text.begin(), text.end(), to);
    };
    const bool share = m_share && m_rows.size() > rows_before_sharing;
    const auto put_shared = [this, share, &to](int column, QByteArrayView text) {
        if (share) {
            if (const std::optional<quint32> number =
                    m_shared[size_t(column - first_shared)].find_or_add(text)) {
                to = put_number(to, quint64(*number) << 1 | 1);
                return;
            }
        }
        to = put_number(to, quint64(text.size()) << 1);
        to = std::copy(text.begin(), text.end(), to);
    };
    const auto put_date = [&to, &put_text](QByteArrayView text) {
        quint64 packed = 0;
        const TDateForm form = pack_date(text, packed);
        if (form == dfText) {
            put_text(text);
            return form;
        }
        // Written whole, high bytes first: a row's room holds a date's text,
        // longer than the eight bytes.
        const size_t size = date_layouts[form].packed_size;
        qToBigEndian(packed << (64 - 8 * size), to);
        to += size;
        return form;
    };
    static_assert(colCheckedOutDate + 2 == gage_field_calibration_due &&
                  colCheckedOutDate + 1 == colGage_ID);
    static_assert(first_shared > 0 && last_shared + 1 == colCheckedOutDate);
    for (int c = 0; c < first_shared; ++c)
        put_text(fields[c]);
    for (int c = first_shared; c <= last_shared; ++c)
        put_shared(c, fields[c]);
    const TDateForm checked_out = put_date(fields[colCheckedOutDate]);
    if (!gage_id)
        put_text(fields[colGage_ID]);
    const TDateForm due = put_date(fields[gage_field_calibration_due]);
    *flags =
        char((gage_id ? whole_id_flag : 0) | checked_out << date_flag_shift(colCheckedOutDate) |
             due << date_flag_shift(gage_field_calibration_due));
    m_room -= size_t(to - m_free);
    m_free = to;
}

bool TGageRows::has_shared_texts() const
{
    return std::any_of(m_shared.begin(), m_shared.end(),
                       [](const TSharedTexts &texts) { return !texts.empty(); });
}

void TGageRows::append(TGageRows &&more)
{
    if (more.has_shared_texts()) {
        if (has_shared_texts()) {
            // Each row's numbers are those of its own set's texts.
            for (size_t row = 0; row < more.size(); ++row) {
                TGageField held[gage_field_count];
                QByteArrayView fields[gage_field_count];
                for (int c = 0; c < gage_field_count; ++c) {
                    held[c] = more.field(row, c);
                    fields[c] = held[c].bytes();
                }
                append(more.gage_id(row), fields);
            }
            more = {};
            return;
        }
        m_shared = std::move(more.m_shared);
    }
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

void TGageRows::recycle()
{
    m_rows.clear();
    for (TSharedTexts &texts : m_shared)
        texts.clear();
    m_share = true;
    // The spare are taken last first: the blocks are filled again in the order they were.
    for (auto block = m_blocks.rbegin(); block != m_blocks.rend(); ++block) {
        if (block->size == block_size)
            m_spare.push_back(std::move(block->bytes));
    }
    m_blocks.clear();
    m_free = nullptr;
    m_room = 0;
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
        if (shared_column(c)) {
            const bool shared = (number & 1) != 0;
            number >>= 1;
            if (shared) {
                if (c == column)
                    return TGageField(m_shared[size_t(c - first_shared)].text(quint32(number)));
                continue;
            }
        }
        if (c == column)
            return TGageField(QByteArrayView(from, qsizetype(number)));
        from += number;
    }
}
