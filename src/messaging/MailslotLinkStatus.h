#pragma once

#include <QString>

// How a terminal stands with the other stations, for a status line.
enum class TLinkState
{
    Off,              // no terminal
    On,               // hears and reaches other computers
    ThisComputerOnly, // hears or reaches this computer only; the reason says why
    ThroughOwner,     // hears through OwnerProcess, which owns the mailslot here
    Error,            // the reason is the system's text
};

struct TLinkStatus
{
    TLinkState State = TLinkState::Off;
    QString Reason;
    qint64 OwnerProcess = 0;

    bool operator==(const TLinkStatus &) const = default;
};
