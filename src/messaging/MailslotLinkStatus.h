#pragma once

#include <QString>

// How a terminal stands with the other stations, for a status line.
enum class TLinkState
{
    Off,              // no terminal
    On,               // hears and reaches other computers
    ThisComputerOnly, // hears or reaches this computer only; the reason says why
    Error,            // the reason is the system's text
};

struct TLinkStatus
{
    TLinkState State = TLinkState::Off;
    QString Reason;

    bool operator==(const TLinkStatus &) const = default;
};
