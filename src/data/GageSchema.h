#pragma once

#include <QString>

// Creates the gages database (table GageMaster) and the checked-out database
// (table Brenmoor) as SQLite files. Refuses to overwrite an existing file.
void create_gage_databases(const QString &gages_path, const QString &checked_path);

struct TDemoOptions
{
    int gage_count = 300;
    // Share of gages checked out, and of gages out of service.
    double checked_out_share = 0.1;
    double inactive_share = 0.03;
    unsigned seed = 1;
};

// Fills GageMaster of an empty gages database with realistic gages.
void fill_demo_gages(const QString &gages_path, const TDemoOptions &options);
