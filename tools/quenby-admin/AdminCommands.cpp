#include "AdminCommands.h"

#include "StationCommands.h"
#include "data/CheckInOps.h"
#include "data/CheckOutTable.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"
#include "data/GageCheckIn.h"
#include "data/GageSchema.h"
#include "data/GageTable.h"

namespace {

QString csv_field(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

int create_databases(TAdminContext &context)
{
    const auto [gages_path, checked_path] = load_database_paths();
    try {
        create_gage_databases(gages_path, checked_path);
    } catch (const EDatabaseError &error) {
        context.err << "quenby-admin: " << error.what() << Qt::endl;
        return StatusFailed;
    }
    context.out << "created " << gages_path << Qt::endl << "created " << checked_path << Qt::endl;
    return StatusOk;
}

} // namespace

int command_init(TAdminContext &context)
{
    if (!context.arguments.isEmpty()) {
        context.err << "quenby-admin: init takes no arguments" << Qt::endl;
        return StatusBadArguments;
    }
    return create_databases(context);
}

int command_demo(TAdminContext &context)
{
    TDemoOptions options;
    for (qsizetype i = 0; i < context.arguments.size(); ++i) {
        bool ok = false;
        if (context.arguments[i] == QLatin1String("--gages") && i + 1 < context.arguments.size())
            options.gage_count = context.arguments[++i].toInt(&ok);
        if (!ok || options.gage_count < 1) {
            context.err << "quenby-admin: usage: demo [--gages COUNT]" << Qt::endl;
            return StatusBadArguments;
        }
    }
    if (const int status = create_databases(context); status != StatusOk)
        return status;
    try {
        fill_demo_gages(load_database_paths().first, options);
    } catch (const EDatabaseError &error) {
        context.err << "quenby-admin: " << error.what() << Qt::endl;
        return StatusFailed;
    }
    context.out << "added " << options.gage_count << " gages" << Qt::endl;
    return StatusOk;
}

int command_list(TAdminContext &context)
{
    if (!context.arguments.isEmpty()) {
        context.err << "quenby-admin: list takes no arguments" << Qt::endl;
        return StatusBadArguments;
    }
    const QString gages_path = load_database_paths().first;
    TDatabaseConnection connection(QStringLiteral("GagesConnection"));
    connection.Database = gages_path;
    TGageTable table(&connection);
    table.Filter = QStringLiteral("(CheckedOut=1) and (Active=True)");
    table.Filtered = true;
    try {
        connection.Open();
        table.Open();
    } catch (const EDatabaseError &error) {
        context.err << "quenby-admin: cannot read gages database " << gages_path << ": "
                    << error.what() << Qt::endl;
        return StatusFailed;
    }
    QStringList header;
    for (int c = 0; c < TGageTable::ColumnCount; ++c)
        header << TGageTable::field_name(c);
    context.out << header.join(QLatin1Char(',')) << '\n';
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList fields;
        for (int c = 0; c < TGageTable::ColumnCount; ++c)
            fields << csv_field(table.index(r, c).data().toString());
        context.out << fields.join(QLatin1Char(',')) << '\n';
    }
    context.out.flush();
    return StatusOk;
}

TUserArguments split_user_argument(const QStringList &arguments)
{
    TUserArguments result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--user") && i + 1 < arguments.size())
            result.user = arguments[++i];
        else
            result.rest << arguments[i];
    }
    return result;
}

int command_checkin(TAdminContext &context)
{
    TUserArguments parsed = split_user_argument(context.arguments);
    const bool notify = parsed.rest.removeAll(QStringLiteral("--no-notify")) == 0;
    const QString &user = parsed.user;
    const QStringList &ids = parsed.rest;
    if (user.isEmpty() || ids.isEmpty()) {
        context.err << "quenby-admin: usage: checkin [--no-notify] --user NAME GAGE_ID..."
                    << Qt::endl;
        return StatusBadArguments;
    }
    std::vector<id_rec> gages;
    try {
        for (const QString &id : ids)
            gages.push_back({gage_id_of(id), QString()});
    } catch (const EConvertError &error) {
        context.err << "quenby-admin: " << error.what() << Qt::endl;
        return StatusBadArguments;
    }

    const auto [gages_path, checked_path] = load_database_paths();
    TDataModule1 data;
    bool all_found = true;
    try {
        data.GagesConnection->Database = gages_path;
        data.CheckOutConnection->Database = checked_path;
        data.GagesConnection->Open();
        data.CheckOutConnection->Open();
        data.set_filter();
        data.GageMasterTable->Open();
        data.CheckOutTable->Open();
        // The log row carries the serial number the gage has, as the list shows it.
        for (id_rec &gage : gages)
            gage.serial = gage_serial(data, gage.gage_id);
        check_in_gages(data, gages, user, [&](const id_rec &gage, bool found) {
            context.out << gage.gage_id << (found ? " checked in" : " not found") << Qt::endl;
            all_found = all_found && found;
        });
    } catch (const EDatabaseError &error) {
        context.err << "quenby-admin: " << error.what() << Qt::endl;
        return StatusFailed;
    }
    if (notify)
        notify_stations(context);
    return all_found ? StatusOk : StatusFailed;
}
