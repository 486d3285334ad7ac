/*
 * Fills TEPInfoExe's string fields from a program file's version block, and parses that block as a
 * run of zero-terminated key and value pairs. Execute reads the block once through
 * version_block::read. It then looks up each field under a table path built from LangId and a
 * fixed suffix.
 */
#include "verinfo2.h"

TEPInfoExe::TEPInfoExe(QObject *owner) : QObject(owner) {}

void TEPInfoExe::Execute()
{
    const QByteArray block = version_block::read(ExeName);
    // Without a block, every field keeps its previous value.
    if (block.isEmpty())
        return;
    // With the default LangId the path starts "StringFileInfo\040904E4\".
    const QString table = QStringLiteral("StringFileInfo\\") + LangId + QStringLiteral("04E4\\");
    const struct
    {
        const char *key;
        QString *target;
    } fields[] = {
        {"CompanyName", &CompanyName},           {"FileDescription", &FileDescription},
        {"FileVersion", &FileVersion},           {"InternalName", &InternalName},
        {"LegalCopyright", &LegalCopyright},     {"LegalTradeMarks", &LegalTradeMarks},
        {"ProductName", &ProductName},           {"Comments", &Comments},
        {"LastCompiledTime", &LastCompiledTime},
    };
    for (const auto &field : fields)
        *field.target = version_block::query(block, table + QLatin1String(field.key));
}

namespace version_block {

QString query(const QByteArray &block, const QString &sub_block)
{
    static constexpr char magic[] = "QVB1";
    // The block must start with the magic and its terminating zero, five bytes in all; the pairs
    // begin right after them.
    if (!block.startsWith(QByteArrayView(magic, sizeof magic)))
        return {};
    const QByteArray wanted = sub_block.toUtf8();
    qsizetype pos = sizeof magic;
    while (pos < block.size()) {
        const qsizetype key_end = block.indexOf('\0', pos);
        // An empty key, or a key or value with no terminating zero, ends the search.
        if (key_end < 0 || key_end == pos)
            break;
        const qsizetype value_end = block.indexOf('\0', key_end + 1);
        if (value_end < 0)
            break;
        // Keys match regardless of case, and the first match wins.
        if (block.mid(pos, key_end - pos).compare(wanted, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(block.mid(key_end + 1, value_end - key_end - 1));
        pos = value_end + 1;
    }
    return {};
}

} // namespace version_block
