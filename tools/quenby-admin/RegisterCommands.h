#pragma once

#include "AdminCommands.h"

// The register of gages:
//   gages export                    GageMaster as CSV, every column
//   gages import [--dry-run] FILE   CSV (or mdb-export's output) into GageMaster
//   gages retire GAGE_ID...         take gages out of service
// Exit status 2 on bad arguments or a file with faults (nothing written), 1
// when a database fails or a gage could not be retired.
int command_gages(TAdminContext &context);

// history import [--dry-run] FILE: returns from CSV (or mdb-export's output of
// the old log) into Brenmoor, passing over those it holds already.
int command_history_import(TAdminContext &context);
