#pragma once

#include <QString>
#include <QStringList>

class TDatabaseConnection;

struct THistoryImport
{
    // The file's faults, each naming its line. When there is one, nothing was written.
    QStringList errors;
    long long added = 0;
    long long present = 0; // rows the log held already, passed over
};

// Reads CSV text (a header naming Brenmoor's columns, then one return per
// record) into Brenmoor in one transaction. Every record needs a GageID and a
// CheckInTime; a file's ID is not kept (the log numbers its own rows). A record
// is already present when the log holds a row with the same GageID,
// CheckInTime (to the second), GageUser and SerialNumber; as many rows of a
// kind are passed over as the log holds, so a second import adds nothing.
// Every record is checked before anything is written. With dry_run nothing is
// written. Throws EDatabaseError when the database fails (nothing written).
THistoryImport import_history(const TDatabaseConnection &log, const QString &text, bool dry_run);
