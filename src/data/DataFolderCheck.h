#pragma once

#include <QString>

// Whether the data folder can be used, told in one sentence that names what
// is missing and the administrator's command; empty when it can.
//
// Refused: no folder at all (an installed program keeps no data beside
// itself), a folder that does not exist or that this user may not write, and
// a folder that holds neither database (unless the settings name a server or
// files elsewhere). With databases_needed false, a folder without databases
// passes: creating them is the caller's job.
QString data_folder_problem(bool databases_needed = true);

// The command that sets a data folder up.
QString setup_command();

// Added to a message the user can act on and then try again.
QString refresh_tries_again();
