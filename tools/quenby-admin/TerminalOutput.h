#pragma once

#include <QIODevice>

#include <cstdio>

// A console stream: what is written goes to the file as it is, less any
// carriage return. The messages shared with the desktop end their lines
// with "\r\n", as the dialogs of the stations show them; a terminal moves
// to the start of the line on "\r" alone.
class TTerminalOutput : public QIODevice
{
public:
    explicit TTerminalOutput(FILE *file);

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    FILE *m_file;
};
