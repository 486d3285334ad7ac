#pragma once

// The refresh requests that stations exchange on the mailslot "CheckOut":
// after a check-out a station broadcasts "refreshin", after a check-in
// "refreshout"; either tells every other station to re-read its list.

#include <QByteArray>
#include <QString>

class TMailslotTerminal;

extern const QString refresh_mailslot;
// Payloads as they go on the wire, with their terminating zero.
extern const QByteArray refresh_after_check_in;  // "refreshout"
extern const QByteArray refresh_after_check_out; // "refreshin"

// Whether the message the terminal is receiving, with this payload, asks this
// station to re-read its list: a request from any other sender (the words
// are matched by case, anywhere in the text). A terminal's own request coming
// back through the broadcast asks nothing.
bool asks_for_refresh(const TMailslotTerminal &terminal, const QByteArray &payload);
