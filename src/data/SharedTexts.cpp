#include "SharedTexts.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

namespace {

// Room for dozens of texts a block; a text never spans two.
constexpr size_t text_block_size = 16 * 1024;
static_assert(size_t(TSharedTexts::max_size) <= text_block_size);
// Half the slots stay free, so a look-up ends within a few of them.
constexpr size_t max_slots = 2 * TSharedTexts::max_texts;
constexpr size_t first_slots = 64;
static_assert(max_slots <= 0xffff);

template <typename T> quint64 load(const char *bytes)
{
    T word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

} // namespace

// The first and last eight bytes, overlapping in a shorter text (two or
// four bytes each below eight): with the size they are the whole of a text
// of up to sixteen bytes, which is then compared without its bytes.
TSharedTexts::TKey TSharedTexts::key_of(QByteArrayView text)
{
    const char *bytes = text.data();
    const auto size = size_t(text.size());
    if (size >= 8)
        return {load<quint64>(bytes), load<quint64>(bytes + size - 8), quint32(size)};
    if (size >= 4)
        return {load<quint32>(bytes), load<quint32>(bytes + size - 4), quint32(size)};
    return {load<quint16>(bytes), quint64(quint8(bytes[size - 1])), quint32(size)};
}

// A hash of a few multiplications: every field of every row is looked up at
// each refresh, and the texts are short. Seeded per process.
quint32 TSharedTexts::hash_of(const TKey &key, QByteArrayView text) const
{
    constexpr quint64 factor = 0x9e3779b97f4a7c15ULL;
    quint64 hash = (m_seed ^ key.size) * factor;
    const auto mix = [&hash](quint64 word) {
        hash = (hash ^ word) * factor;
        hash ^= hash >> 29;
    };
    mix(key.head);
    for (size_t at = 8; at + 8 < size_t(key.size); at += 8)
        mix(load<quint64>(text.data() + at));
    mix(key.tail);
    return quint32(hash >> 32);
}

std::optional<quint32> TSharedTexts::find_or_add(QByteArrayView text)
{
    if (text.size() < min_size || text.size() > max_size)
        return std::nullopt;
    const TKey key = key_of(text);
    const quint32 hash = hash_of(key, text);
    size_t slot = 0;
    if (!m_slots.empty()) {
        const size_t mask = m_slots.size() - 1;
        for (slot = hash & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
            const TEntry &entry = m_entries[m_slots[slot] - 1U];
            if (entry.hash == hash && entry.key.size == key.size && entry.key.head == key.head &&
                entry.key.tail == key.tail &&
                (key.size <= 16 || std::memcmp(entry.data, text.data(), key.size) == 0))
                return m_slots[slot] - 1U;
        }
    }
    if (m_entries.size() == max_texts)
        return std::nullopt;
    if (2 * (m_entries.size() + 1) > m_slots.size()) {
        grow_slots();
        const size_t mask = m_slots.size() - 1;
        for (slot = hash & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        }
    }
    m_entries.push_back({store(text), key, hash});
    m_slots[slot] = quint16(m_entries.size());
    return quint32(m_entries.size() - 1);
}

void TSharedTexts::clear()
{
    m_entries.clear();
    std::fill(m_slots.begin(), m_slots.end(), quint16(0));
    m_block = 0;
    m_used = 0;
}

void TSharedTexts::grow_slots()
{
    const size_t count = std::min(max_slots, std::max(first_slots, 2 * m_slots.size()));
    m_slots.assign(count, 0);
    const size_t mask = count - 1;
    for (size_t n = 0; n < m_entries.size(); ++n) {
        size_t slot = m_entries[n].hash & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = quint16(n + 1);
    }
}

const char *TSharedTexts::store(QByteArrayView text)
{
    if (m_blocks.empty() || m_used + size_t(text.size()) > text_block_size) {
        if (!m_blocks.empty())
            ++m_block;
        if (m_block == m_blocks.size())
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(text_block_size));
        m_used = 0;
    }
    char *to = m_blocks[m_block].get() + m_used;
    std::memcpy(to, text.data(), size_t(text.size()));
    m_used += size_t(text.size());
    return to;
}
