#pragma once

#include "AdminCommands.h"

// setup [--folder DIR] [--group NAME]: makes the data folder ready for a group
// of operators, once per computer, as root; safe to run again.
int command_setup(TAdminContext &context);
