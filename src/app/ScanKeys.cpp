/*
 * An application-wide key filter that catches barcode scans arriving while the counter window
 * cannot take them. Keys meant for a message box are collected as text and finished scans. Once
 * the last modal box has hidden, hand_over emits them as Scanned and Typed. Keys in another window
 * that is not a dialog are held as copied events. An Enter inside the burst turns the held keys
 * into a scan. A gap, a key that types nothing, or the release timer instead replays them to their
 * targets. m_replaying stops the replayed keys from being caught again.
 */
#include "ScanKeys.h"

#include "common/MymessageFMX.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// How long keys from another window wait for the next one.
constexpr int hold_ms = 80;

bool is_enter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// What a key types into a line, if it types anything: no command keys.
QString typed_text(const QKeyEvent *key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QString();
    const QString text = key->text();
    const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                                          [](QChar c) { return c.isPrint(); });
    return printable ? text : QString();
}

bool is_message_box(const QWidget *window)
{
    return qobject_cast<const QMessageBox *>(window) || qobject_cast<const TMy *>(window);
}

} // namespace

TScanKeys::TScanKeys(QWidget *counter, QObject *owner) : QObject(owner), m_counter(counter)
{
    m_release.setSingleShot(true);
    connect(&m_release, &QTimer::timeout, this, &TScanKeys::release_timeout);
}

TScanKeys::~TScanKeys() = default;

bool TScanKeys::eventFilter(QObject *watched, QEvent *event)
{
    // Receivers that are not widgets are let through, which makes the static_cast below valid.
    if (m_replaying || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const QWidget *window = widget->window();
    // Only the hide of the message box window itself, not of its children, schedules the
    // hand-over.
    if (event->type() == QEvent::Hide && widget == window && is_message_box(window)) {
        // After its exec() has returned and whoever showed it has gone on.
        QTimer::singleShot(0, this, &TScanKeys::hand_over);
        return false;
    }
    // Keys aimed at the counter's own window pass untouched.
    if (event->type() != QEvent::KeyPress || window == m_counter->window())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (is_message_box(window))
        return in_message_box(key);
    // Modal windows and dialogs that are not message boxes get their keys as usual.
    if (!qobject_cast<const QDialog *>(window) && !window->isModal())
        return in_other_window(watched, key);
    return false;
}

bool TScanKeys::in_message_box(QKeyEvent *key)
{
    const QString text = typed_text(key);
    // A space answers the box unless it is inside a code.
    if (!text.isEmpty() && (text != QLatin1String(" ") || !m_typed.isEmpty())) {
        m_typed += text;
        return true;
    }
    // An Enter with nothing typed answers the box. After typed keys, it ends a scan and is
    // swallowed.
    if (is_enter(key) && !m_typed.isEmpty()) {
        m_scans << m_typed;
        m_typed.clear();
        return true;
    }
    return false;
}

bool TScanKeys::in_other_window(QObject *target, QKeyEvent *key)
{
    // Example: keys at 100 and 130 ms are one burst. Keys at 100 and 150 ms are not, since 50
    // exceeds scan_key_gap_ms.
    const bool in_burst = !m_held.empty() && key->timestamp() - m_last_key_time <= scan_key_gap_ms;
    // With fewer than min_scan_length held keys, the Enter types nothing. The held keys are
    // replayed and the Enter passes on.
    if (is_enter(key) && in_burst && m_held.size() >= min_scan_length) {
        QString code;
        for (const THeldKey &held : m_held)
            code += held.event->text();
        m_held.clear();
        m_release.stop();
        m_scans << code;
        hand_over();
        return true;
    }
    const QString text = typed_text(key);
    // A slow key, or one that types nothing, first replays what was held, so the window gets the
    // keys in their order.
    if (!in_burst || text.isEmpty())
        release_held();
    if (text.isEmpty())
        return false;
    // A copy is kept for the replay, and returning true swallows the original for now.
    m_held.push_back({target, std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent *>(key->clone()))});
    m_last_key_time = key->timestamp();
    m_second_look = false;
    // Each held key restarts the hold, so a burst is held until hold_ms after its last key.
    m_release.start(hold_ms);
    return true;
}

void TScanKeys::release_timeout()
{
    // Keys that came meanwhile may still wait to be read: one more look first.
    if (!m_second_look) {
        m_second_look = true;
        m_release.start(0);
        return;
    }
    release_held();
}

void TScanKeys::release_held()
{
    m_release.stop();
    // The list is taken out before sending, so m_held is empty whatever the receivers do.
    std::vector<THeldKey> held = std::move(m_held);
    m_held.clear();
    m_replaying = true;
    for (THeldKey &key : held) {
        // A target deleted since its key was held reads as null through QPointer and is skipped.
        if (key.target)
            QCoreApplication::sendEvent(key.target, key.event.get());
    }
    m_replaying = false;
}

void TScanKeys::hand_over()
{
    if (QApplication::activeModalWidget())
        return; // when the last box goes
    // Both are emptied before the signals go out. Scans are emitted first, then the partial text
    // of the next code.
    const QStringList scans = std::exchange(m_scans, {});
    const QString typed = std::exchange(m_typed, {});
    for (const QString &code : scans)
        emit Scanned(code);
    if (!typed.isEmpty())
        emit Typed(typed);
}
