/*
 * Implements the station command, which stands in for a check-out station: "checkout" writes a
 * lend into GageMaster and then broadcasts a refresh request to the CheckOut mailslot, and
 * "listen" joins that mailslot and prints each frame it hears. notify_stations reuses the same
 * sender after check-ins and lends when auto refresh is on. Every send goes through send_request,
 * which holds back the repeated port warnings with TPortWarningsQuiet and reports the first one
 * itself. Database, mailslot and conversion errors are caught here, printed on the context's err
 * stream and turned into status codes.
 */
#include "StationCommands.h"

#include "data/CheckInOps.h"
#include "data/CheckOutTable.h"
#include "data/DatabaseConnection.h"
#include "data/GageCheckIn.h"
#include "messaging/Mailslot.h"
#include "messaging/RefreshRequest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <memory>

namespace {

// Payload bytes as one line: printable ASCII as it is, the rest escaped.
QString quoted_payload(const QByteArray &payload)
{
    // The result is wrapped in double quotes; for example, bytes a, a quote, 0x0A and zero give
    // "a\"\x0a\0", with each other non-printable byte as two lowercase hex digits.
    QString text = QStringLiteral("\"");
    for (const char c : payload) {
        // The unsigned cast makes bytes above 0x7F compare as 128 to 255, so they print as two hex
        // digits and not as a negative number.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0)
            text += QLatin1String("\\0");
        else if (c == '"' || c == '\\')
            text += QLatin1String(c == '"' ? "\\\"" : "\\\\");
        else if (byte >= 0x20 && byte < 0x7F)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text + QLatin1Char('"');
}

// Each server a terminal opens warns of a refused UDP port 138; a console
// tool says it once, itself, where it matters.
class TPortWarningsQuiet
{
public:
    // The saved handler and the held warning are static, so only one instance may live at a time.
    TPortWarningsQuiet() { s_previous = qInstallMessageHandler(&filter); }
    // Restoring the saved handler and clearing the held warning lets the next send start with
    // nothing held.
    ~TPortWarningsQuiet()
    {
        qInstallMessageHandler(s_previous);
        s_first.clear();
    }
    // The first warning held back; empty when none was.
    static QString first() { return s_first; }
    // Copying is deleted so the saved handler is restored only once.
    TPortWarningsQuiet(const TPortWarningsQuiet &) = delete;
    TPortWarningsQuiet &operator=(const TPortWarningsQuiet &) = delete;

private:
    static void filter(QtMsgType type, const QMessageLogContext &where, const QString &text)
    {
        // Matching warnings are swallowed and only the first is kept; every other message goes on
        // to the handler that was installed before.
        if (type == QtWarningMsg && text.contains(QLatin1String("hears no other computers"))) {
            if (s_first.isEmpty())
                s_first = text;
            return;
        }
        if (s_previous)
            s_previous(type, where, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QString s_first;
};

// Marks the gage as lent to user now; false when GageMaster has no such gage.
bool mark_checked_out(qint64 gage_id, const QString &user)
{
    // Each call opens its own connection under the name "StationConnection", on the first path
    // that load_database_paths returns.
    TDatabaseConnection connection(QStringLiteral("StationConnection"),
                                   QStringLiteral("gages database"));
    connection.Database = load_database_paths().first;
    connection.Open();
    const QSqlDatabase db = connection.db();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE GageMaster SET GageUser = ?, CheckedOutDate = ?,"
                                 " CheckedOut = 1 WHERE Gage_ID = ?"));
    query.addBindValue(user);
    // The current time is stored in the form stored_time chooses for this driver.
    query.addBindValue(TCheckOutTable::stored_time(QDateTime::currentDateTime(), db.driverName()));
    query.addBindValue(gage_id);
    // A failed statement throws, so false is returned only when the statement ran and matched no
    // row.
    if (!query.exec())
        throw connection.error(query.lastError());
    return query.numRowsAffected() > 0;
}

// Broadcasts a request (with its terminating zero) to "CheckOut" as a
// station does; false, with the reason on stderr, when it could not be sent.
bool send_request(TAdminContext &context, const QByteArray &payload)
{
    // Printed as a C string, so the name stops at the payload's first zero byte.
    const char *request = payload.constData();
    // This lives through the join and the send, so port warnings from both are held back.
    const TPortWarningsQuiet quiet;
    try {
        TMailslotTerminal terminal;
        // Where a program on this machine owns "CheckOut", only hearing is
        // lost, which a sending station does not need.
        join_refresh_mailslot(terminal);
        if (const QString why = TPortWarningsQuiet::first(); !why.isEmpty())
            context.err << "quenby-admin: " << why << Qt::endl;
        // A returned failure means the frame was not sent; its Text and the request's name go to
        // stderr.
        if (const auto failure = send_refresh_request(terminal, payload)) {
            context.err << "quenby-admin: " << failure->Text << Qt::endl;
            context.err << "quenby-admin: the " << request << " request could not be sent"
                        << Qt::endl;
            return false;
        }
        // A non-empty NetworkReach means the frame reached only this computer; it still counts as
        // sent.
        if (const QString reach = terminal.MsClient()->NetworkReach(); !reach.isEmpty())
            context.err << "quenby-admin: sent to this computer only: " << reach << Qt::endl;
    } catch (const EMailslotError &error) {
        context.err << "quenby-admin: " << error.what() << Qt::endl;
        return false;
    }
    context.out << "sent " << request << " to " << refresh_mailslot << Qt::endl;
    return true;
}

int station_checkout(TAdminContext &context)
{
    // The first argument is the word "checkout".
    const TUserArguments parsed = split_user_argument(context.arguments.mid(1));
    const QString &user = parsed.user;
    const QStringList &ids = parsed.rest;
    qint64 gage_id = 0;
    // Exactly one id is allowed; "--user ann 12 13" leaves two and gets the usage message.
    bool ok = ids.size() == 1;
    try {
        if (ok)
            gage_id = gage_id_of(ids.first());
    } catch (const EConvertError &) {
        ok = false;
    }
    if (user.isEmpty() || !ok) {
        context.err << "quenby-admin: usage: station checkout --user NAME GAGE_ID" << Qt::endl;
        return StatusBadArguments;
    }

    // The share warning comes before anything is written.
    warn_of_network_share(context);
    try {
        if (!mark_checked_out(gage_id, user)) {
            context.err << "quenby-admin: gage " << gage_id << " not found" << Qt::endl;
            return StatusFailed;
        }
    } catch (const EDatabaseError &error) {
        context.err << "quenby-admin: " << error.what() << Qt::endl;
        return StatusFailed;
    }
    context.out << gage_id << " checked out to " << user << Qt::endl;
    // The lend is stored before the broadcast, so a failed send returns StatusFailed while the
    // changed row stays.
    return send_request(context, refresh_after_check_out) ? StatusOk : StatusFailed;
}

int station_listen(TAdminContext &context)
{
    // Zero means no --seconds was given, and then no timer is set.
    int seconds = 0;
    for (qsizetype i = 1; i < context.arguments.size(); ++i) {
        bool ok = false;
        // For "--seconds 5", i steps over the 5 and seconds becomes 5. Any other word, a missing
        // N, or an N below 1 gives the usage message.
        if (context.arguments[i] == QLatin1String("--seconds") && i + 1 < context.arguments.size())
            seconds = context.arguments[++i].toInt(&ok);
        if (!ok || seconds < 1) {
            context.err << "quenby-admin: usage: station listen [--seconds N]" << Qt::endl;
            return StatusBadArguments;
        }
    }

    // Held by pointer so it can be built inside the try and used after it.
    std::unique_ptr<TMailslotTerminal> terminal;
    try {
        terminal = std::make_unique<TMailslotTerminal>();
        terminal->SetMailslotName(refresh_mailslot);
    } catch (const EMailslotError &error) {
        context.err << "quenby-admin: cannot listen on " << refresh_mailslot << ": " << error.what()
                    << Qt::endl;
        return StatusFailed;
    }
    // Stations on this computer reach the mailslot itself; only the network needs the port.
    if (const QString why = terminal->MsServer()->NetworkError(); !why.isEmpty())
        context.err << "quenby-admin: only stations on this computer are heard: " << why
                    << Qt::endl;
    TMailslotTerminal &slot = *terminal;
    // The lambda holds references to slot and context; these stay valid because exec runs inside
    // this function. The sender id prints as eight zero-padded hex digits, followed by size bytes
    // of the message.
    slot.SetOnNewMessage([&slot, &context](QObject *, quint32 sender_id, quint16 size) {
        context.out << QStringLiteral("sender=%1 number=%2 payload=")
                           .arg(sender_id, 8, 16, QLatin1Char('0'))
                           .arg(slot.OtherSender().NumMsg)
                    << quoted_payload(slot.Message().read(size)) << Qt::endl;
    });
    context.out << "listening on " << refresh_mailslot << Qt::endl;
    // The terminal's polling hands over to this thread's event loop.
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), &QCoreApplication::quit);
    // This blocks until quit is called, then the command reports StatusOk.
    QCoreApplication::exec();
    return StatusOk;
}

} // namespace

void notify_stations(TAdminContext &context, bool lent)
{
    // With auto refresh off, nothing is sent.
    if (!load_auto_refresh())
        return;
    // Each payload is sent on its own; a failure is printed by send_request and does not stop the
    // next one.
    for (const QByteArray &payload : refresh_requests(lent))
        send_request(context, payload);
}

int command_station(TAdminContext &context)
{
    // With no arguments, value(0) is empty, so the usage message is printed.
    const QString action = context.arguments.value(0);
    if (action == QLatin1String("checkout"))
        return station_checkout(context);
    if (action == QLatin1String("listen"))
        return station_listen(context);
    context.err << "quenby-admin: usage: station checkout --user NAME GAGE_ID"
                << " | station listen [--seconds N]" << Qt::endl;
    return StatusBadArguments;
}
