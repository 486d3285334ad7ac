#pragma once

#include <QString>
#include <QStringList>

// The toolkit's plain message dialog: one OK button, no title of ours.
// Tests redirect the texts into a list instead of opening a window; a console
// tool writes them to stderr.
void show_plain_message(const QString &text);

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
