#pragma once

#include "AdminCommands.h"

// checkout [--no-notify] --worker NAME [--user OPERATOR] GAGE...: lends the
// gages (ids or serial numbers) as the Lend window does. Exit status 0 when
// every gage was lent, 1 when one was not or a database failed, 2 on bad
// arguments (then nothing is written).
int command_checkout(TAdminContext &context);
