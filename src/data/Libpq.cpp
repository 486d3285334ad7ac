/*
 * Loads libpq once, at the first call of libpq(), and resolves the ten functions TLibpq holds;
 * every later call gets a pointer to that same table, or null when the load failed.
 */
#include "Libpq.h"

#include <QLibrary>

#include <optional>

namespace {

std::optional<TLibpq> load()
{
    // Never unloaded: Qt's driver holds the library as long as the process.
    QLibrary library(QStringLiteral("pq"), 5);
    if (!library.load())
        return std::nullopt;
    // Stays true only while each name resolves, so one missing function makes the whole table
    // unavailable instead of leaving a null pointer in it.
    bool found = true;
    const auto resolve = [&]<typename F>(F &function, const char *name) {
        function = reinterpret_cast<F>(library.resolve(name));
        found = found && function;
    };
    TLibpq functions{};
    resolve(functions.exec, "PQexec");
    resolve(functions.resultStatus, "PQresultStatus");
    resolve(functions.errorMessage, "PQerrorMessage");
    resolve(functions.resultErrorField, "PQresultErrorField");
    resolve(functions.ntuples, "PQntuples");
    resolve(functions.nfields, "PQnfields");
    resolve(functions.getvalue, "PQgetvalue");
    resolve(functions.getlength, "PQgetlength");
    resolve(functions.clear, "PQclear");
    resolve(functions.isthreadsafe, "PQisthreadsafe");
    if (!found)
        return std::nullopt;
    return functions;
}

} // namespace

const TLibpq *libpq()
{
    static const std::optional<TLibpq> functions = load();
    return functions ? &*functions : nullptr;
}
