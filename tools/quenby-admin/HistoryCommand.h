#pragma once

#include "AdminCommands.h"

// history [--gage ID] [--serial SN] [--user NAME] [--since DATE] [--until DATE]:
// the returns that match every option given, oldest first, as CSV with a
// header line. --user is the operator or the worker. Exit status 2 on bad
// arguments, 1 when a database fails.
int command_history(TAdminContext &context);
