#include "RefreshRequest.h"

#include "MailslotTerminal.h"

const QString refresh_mailslot = QStringLiteral("CheckOut");
const QByteArray refresh_after_check_in("refreshout", 11);
const QByteArray refresh_after_check_out("refreshin", 10);

bool asks_for_refresh(const TMailslotTerminal &terminal, const QByteArray &payload)
{
    if (terminal.FromSelf())
        return false;
    // Stations write 8-bit text in the system's code page.
    const QString text = QString::fromLocal8Bit(payload);
    return text.contains(QLatin1String("refreshin")) || text.contains(QLatin1String("refreshout"));
}
