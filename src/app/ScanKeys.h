#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;

// Keeps what a barcode scanner types while the counter's window cannot take
// it, and hands it to the scan box once it can. A scanner types a whole code
// fast and ends it with Enter.
// - A message box is open: printable keys never reach it (a letter would
//   press one of its buttons), and an Enter that ends such keys ends a scan,
//   not the box. A bare Enter, Escape or a click still answer the box. Once
//   the last box has gone, the scans kept are handed over, then what was typed
//   of the next one.
// - Another window of the program that is no dialog is in front (the History
//   window): keys that come as fast as a scanner types them and end in Enter
//   are a scan and go to the counter at once; slower typing reaches that
//   window as usual, a moment later.
// Installed on the application by the counter's window.
class TScanKeys : public QObject
{
    Q_OBJECT

public:
    explicit TScanKeys(QWidget *counter, QObject *owner = nullptr);
    ~TScanKeys() override;

    // Keys closer together than this belong to one scan.
    static constexpr int scan_key_gap_ms = 40;
    // A scan has at least this many characters.
    static constexpr int min_scan_length = 3;

signals:
    // A whole code, ended by Enter.
    void Scanned(const QString &code);
    // The start of a code whose Enter has not come yet.
    void Typed(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct THeldKey
    {
        QPointer<QObject> target;
        std::unique_ptr<QKeyEvent> event;
    };

    bool in_message_box(QKeyEvent *key);
    bool in_other_window(QObject *target, QKeyEvent *key);
    void hand_over();
    void release_held();
    void release_timeout();

    QWidget *m_counter;
    // Kept while a message box is open.
    QStringList m_scans;
    QString m_typed;
    // Held from another window until they prove to be a scan or not.
    std::vector<THeldKey> m_held;
    quint64 m_last_key_time = 0;
    QTimer m_release;
    bool m_second_look = false;
    bool m_replaying = false;
};
