#pragma once

#include "TableImport.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class TDatabaseConnection;

// The register of gages: GageMaster read in from a CSV file, and gages taken
// out of service.

// The kinds of GageMaster's columns the program knows.
const QHash<QString, TColumnKind> &gage_master_kinds();

// A gage an import adds or changes, with its line in the file.
struct TGageImportRow
{
    qint64 gage_id = 0;
    qsizetype line = 0;
    bool added = false;
    QStringList changes; // for a change: "column old -> new" for each column changed
};

struct TGageImport
{
    // The file's faults, each naming its line. When there is one, nothing was written.
    QStringList errors;
    std::vector<TGageImportRow> rows; // added or changed, in the file's order
    qsizetype unchanged = 0;
};

// Reads CSV text (a header naming GageMaster's columns, then one record per
// gage) into GageMaster in one transaction: a gage whose Gage_ID is new is
// added with every column the file gives; an existing one gets the file's
// values of its other columns, except CheckedOut, GageUser and CheckedOutDate,
// which lending and check-in keep. Every record is checked before anything is
// written: a missing or repeated id, a field that does not parse as its
// column's kind, a serial number another gage holds (in the file or the table:
// compared as a scanner matches them, without regard to case or surrounding
// spaces), a gage that is out being taken out of service. With dry_run nothing
// is written. Throws EDatabaseError when the database fails (nothing written).
TGageImport import_gages(const TDatabaseConnection &gages, const QString &text, bool dry_run);

// What retiring a gage did.
struct TRetirement
{
    enum TResult
    {
        Retired,
        AlreadyRetired,
        NotFound,
        Out,       // checked out: holder and since say to whom and since when
        Duplicate, // the id is on more than one row
    };
    qint64 gage_id = 0;
    TResult result = NotFound;
    QString holder;
    QVariant since;
};

// Sets Active to 0 for each gage that is in the crib, in one transaction;
// the others are reported and left as they are. Throws EDatabaseError.
std::vector<TRetirement> retire_gages(const TDatabaseConnection &gages,
                                      const std::vector<qint64> &gage_ids);
