#pragma once

class QTextStream;
class TDatabaseConnection;

// Writes every column of GageMaster, whatever columns the table has, as CSV
// with a header line and one record per gage in Gage_ID order: dates as
// "yyyy-MM-dd HH:mm:ss", yes/no as 1 or 0, empty for null; what the import
// reads back as it was. Returns the number of gages; throws EDatabaseError.
long long write_gages_csv(const TDatabaseConnection &gages, QTextStream &out);
