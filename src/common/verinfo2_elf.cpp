// Version block reader for ELF executables: the block lives in its own section.

#include "verinfo2.h"

#include <QFile>

#include <cstring>
#include <elf.h>

namespace version_block {

namespace {

constexpr char section_name[] = ".quenby_version";

// Reads exactly sizeof(T) raw bytes at the offset, and returns false on a failed seek or a short
// read.
template <typename T> bool read_at(QFile &file, quint64 offset, T &out)
{
    return file.seek(static_cast<qint64>(offset)) &&
           file.read(reinterpret_cast<char *>(&out), sizeof out) == qint64(sizeof out);
}

} // namespace

QByteArray read(const QString &file_name)
{
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Elf64_Ehdr header{};
    // Only 64-bit ELF files with the standard section header size and a section-name table index
    // below the section count are read. Anything else gives an empty block.
    if (!read_at(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shstrndx >= header.e_shnum)
        return {};
    // This is the section that holds every section's name; each sh_name is an offset into it.
    Elf64_Shdr names{};
    if (!read_at(file, header.e_shoff + quint64(header.e_shstrndx) * sizeof(Elf64_Shdr), names))
        return {};
    for (quint16 i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        if (!read_at(file, header.e_shoff + quint64(i) * sizeof(Elf64_Shdr), section))
            return {};
        // Sections whose name offset lies past the name table's end are skipped, as are sections
        // with no contents in the file.
        if (section.sh_name >= names.sh_size || section.sh_type == SHT_NOBITS)
            continue;
        // Reading sizeof section_name bytes includes the terminating zero, so a longer name that
        // starts with the same text does not match.
        char name[sizeof section_name] = {};
        if (!file.seek(qint64(names.sh_offset + section.sh_name)) ||
            file.read(name, sizeof name) != qint64(sizeof name) ||
            std::memcmp(name, section_name, sizeof name) != 0)
            continue;
        // The first section with the name decides the result. If that section is empty, larger
        // than 1 MiB, or cannot be read whole, the result is an empty block; no further sections
        // are searched.
        if (section.sh_size == 0 || section.sh_size > 1 << 20 ||
            !file.seek(qint64(section.sh_offset)))
            return {};
        QByteArray block = file.read(qint64(section.sh_size));
        return block.size() == qint64(section.sh_size) ? block : QByteArray();
    }
    return {};
}

} // namespace version_block
