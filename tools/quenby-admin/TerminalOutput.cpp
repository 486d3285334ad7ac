/*
 * Copies each run of bytes between carriage returns to the FILE, dropping each '\r', and then
 * flushes; "ok\r\n" writes "ok" and "\n" and still reports 4 bytes.
 */
#include "TerminalOutput.h"

TTerminalOutput::TTerminalOutput(FILE *file) : m_file(file)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TTerminalOutput::writeData(const char *data, qint64 size)
{
    qint64 start = 0;
    for (qint64 i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\r')
            continue;
        if (i > start &&
            std::fwrite(data + start, 1, size_t(i - start), m_file) != size_t(i - start))
            return -1;
        start = i + 1;
    }
    std::fflush(m_file);
    return size;
}
