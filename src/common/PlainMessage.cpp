/*
 * Routes plain messages to the newest live capture if there is one, otherwise to the installed
 * hook, otherwise to standard error. Captures form a stack through m_previous, so they must be
 * destroyed in the reverse order of their creation.
 */
#include "PlainMessage.h"

#include <QTextStream>

namespace {
TPlainMessageCapture *active_capture = nullptr;
TPlainMessageHook active_hook = nullptr;
} // namespace

TPlainMessageCapture::TPlainMessageCapture() : m_previous(active_capture)
{
    active_capture = this;
}

TPlainMessageCapture::~TPlainMessageCapture()
{
    active_capture = m_previous;
}

void set_plain_message_hook(TPlainMessageHook hook)
{
    active_hook = hook;
}

void write_plain_message_to_stderr(const QString &text)
{
    // A terminal takes "\n" alone as the end of a line.
    QTextStream(stderr) << QString(text).remove(QLatin1Char('\r')) << Qt::endl;
}

void show_plain_message(const QString &text)
{
    if (active_capture) {
        active_capture->m_texts.append(text);
        return;
    }
    (active_hook ? active_hook : write_plain_message_to_stderr)(text);
}
