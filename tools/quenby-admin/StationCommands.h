#pragma once

#include "AdminCommands.h"

// A stand-in for a check-out station on another machine, for demos and tests:
//   station checkout --user NAME GAGE_ID   lend a gage and ask the stations to refresh
//   station listen [--seconds N]           print every frame sent to "CheckOut"
// Both broadcast or listen on the network: run them only where that is safe.
int command_station(TAdminContext &context);

// After a check-in: "refreshout" to the check-out stations when the settings
// file has auto refresh on, as the check-in button sends it; after a lend
// (lent): "refreshin" and "refreshout", as the Lend window sends them. A
// failure is told on stderr; what was stored stands.
void notify_stations(TAdminContext &context, bool lent = false);
