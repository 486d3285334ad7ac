#pragma once

#include <QByteArrayView>
#include <QHashFunctions>

#include <memory>
#include <optional>
#include <vector>

// Texts that repeat down one column of the list (holders, descriptions,
// types), each kept once and found again by its bytes. Bounded: once it holds
// max_texts, a text not in it yet stays out, and so do texts too short to gain
// from a place or too long to be worth one.
class TSharedTexts
{
public:
    static constexpr size_t max_texts = 4096;
    static constexpr qsizetype min_size = 2;
    static constexpr qsizetype max_size = 255;

    // The text's number, the text added if it is new and may be kept.
    std::optional<quint32> find_or_add(QByteArrayView text);
    // The bytes never move while the texts are kept.
    QByteArrayView text(quint32 number) const
    {
        const TEntry &entry = m_entries[number];
        return {entry.data, qsizetype(entry.key.size)};
    }
    bool empty() const { return m_entries.empty(); }
    // Forgets the texts and keeps their memory for the next.
    void clear();

private:
    struct TKey
    {
        quint64 head;
        quint64 tail;
        quint32 size;
    };
    struct TEntry
    {
        const char *data;
        TKey key;
        quint32 hash;
    };
    static TKey key_of(QByteArrayView text);
    quint32 hash_of(const TKey &key, QByteArrayView text) const;
    void grow_slots();
    const char *store(QByteArrayView text);

    quint64 m_seed = QHashSeed::globalSeed();
    std::vector<TEntry> m_entries;
    // Open addressing by hash: each slot holds an entry's number plus one, or 0.
    std::vector<quint16> m_slots;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_block = 0; // the block being filled
    size_t m_used = 0;  // bytes used in it
};
