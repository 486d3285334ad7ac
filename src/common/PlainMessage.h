#pragma once

#include <QString>
#include <QStringList>

// A plain message to the user: one text, one OK, no title of ours. Where it
// shows is the program's choice: the desktop program installs the toolkit's
// message dialog; without a hook the text goes to stderr, as a console tool
// needs. Tests redirect the texts into a list instead.
void show_plain_message(const QString &text);

using TPlainMessageHook = void (*)(const QString &text);
// Sets where plain messages go; nullptr restores stderr.
void set_plain_message_hook(TPlainMessageHook hook);
void write_plain_message_to_stderr(const QString &text);

class TPlainMessageCapture
{
public:
    TPlainMessageCapture();
    ~TPlainMessageCapture();
    TPlainMessageCapture(const TPlainMessageCapture &) = delete;
    TPlainMessageCapture &operator=(const TPlainMessageCapture &) = delete;

    const QStringList &texts() const { return m_texts; }
    void clear() { m_texts.clear(); }

private:
    friend void show_plain_message(const QString &text);
    QStringList m_texts;
    TPlainMessageCapture *m_previous;
};
