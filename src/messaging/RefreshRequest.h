#pragma once

// The refresh requests that stations exchange on the mailslot "CheckOut":
// after a check-out a station broadcasts "refreshin", after a check-in
// "refreshout"; either tells every other station to re-read its list. The
// counter and quenby-admin's station commands both speak it through here.

#include "MailslotTypes.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

class TMailslotTerminal;

extern const QString refresh_mailslot;
// Payloads as they go on the wire, with their terminating zero.
extern const QByteArray refresh_after_check_in;  // "refreshout"
extern const QByteArray refresh_after_check_out; // "refreshin"
// After a lend at a counter, in this order: "refreshin" for the counters,
// "refreshout" for the check-out stations, whose lists of gages in the crib
// shrank.
extern const QByteArray refresh_after_lend[2];

// What a station sends after a check-in, or after a lend.
std::span<const QByteArray> refresh_requests(bool lent);

// Puts the terminal on "CheckOut", polled every 2500 ms. Where another
// counter of this computer owns the name, the terminal hears through it.
// Where a program that hands nothing on owns it, the terminal hears nothing
// but still sends, its link status says why, and this returns false.
bool join_refresh_mailslot(TMailslotTerminal &terminal);

// Broadcasts the request; empty when it went out, else why not. A failure to
// open the terminal's client is thrown (EMailslotClientError).
std::optional<TMailslotFailure> send_refresh_request(TMailslotTerminal &terminal,
                                                     const QByteArray &request);

// Whether the message the terminal is receiving, with this payload, asks this
// station to re-read its list: a request from any other sender (the words
// are matched by case, anywhere in the text). A terminal's own request coming
// back through the broadcast asks nothing.
bool asks_for_refresh(const TMailslotTerminal &terminal, const QByteArray &payload);
