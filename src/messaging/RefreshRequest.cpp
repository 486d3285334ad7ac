#include "RefreshRequest.h"

#include "MailslotTerminal.h"

const QString refresh_mailslot = QStringLiteral("CheckOut");
const QByteArray refresh_after_check_in("refreshout", 11);
const QByteArray refresh_after_check_out("refreshin", 10);
const QByteArray refresh_after_lend[2] = {refresh_after_check_out, refresh_after_check_in};

bool join_refresh_mailslot(TMailslotTerminal &terminal)
{
    terminal.SetInterval(2500);
    try {
        terminal.SetMailslotName(refresh_mailslot);
    } catch (const EMailslotServerError &) {
        // The terminal renames its client before its server: it still sends.
        return false;
    }
    return true;
}

std::span<const QByteArray> refresh_requests(bool lent)
{
    if (lent)
        return refresh_after_lend;
    return {&refresh_after_check_in, 1};
}

std::optional<TMailslotFailure> send_refresh_request(TMailslotTerminal &terminal,
                                                     const QByteArray &request)
{
    terminal.SetMailslotName(refresh_mailslot); // nothing when it is on it already
    if (terminal.WriteMessage(request.constData(), static_cast<quint16>(request.size())) == 0)
        return terminal.WriteFailure();
    return std::nullopt;
}

bool asks_for_refresh(const TMailslotTerminal &terminal, const QByteArray &payload)
{
    if (terminal.FromSelf())
        return false;
    // Stations write 8-bit text in the system's code page.
    const QString text = QString::fromLocal8Bit(payload);
    for (const QByteArray &request : {refresh_after_check_out, refresh_after_check_in})
        if (text.contains(QLatin1String(request.constData()))) // the word, without its zero
            return true;
    return false;
}
