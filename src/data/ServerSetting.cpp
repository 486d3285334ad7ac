#include "ServerSetting.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

// libpq's connection keywords a setting may carry after "?". Host, port, dbname
// and user stand for the address's parts; the rest go to libpq as they are.
const char *const allowed_options[] = {
    "host",
    "hostaddr",
    "port",
    "dbname",
    "user",
    "service",
    "passfile",
    "connect_timeout",
    "application_name",
    "sslmode",
    "sslrootcert",
    "sslcert",
    "sslkey",
    "sslcrl",
    "sslcrldir",
    "sslsni",
    "sslcompression",
    "gssencmode",
    "krbsrvname",
    "channel_binding",
    "target_session_attrs",
    "keepalives",
    "keepalives_idle",
    "keepalives_interval",
    "keepalives_count",
    "tcp_user_timeout",
};

// Keywords that carry a secret.
const char *const secret_options[] = {"password", "sslpassword"};

constexpr int default_connect_timeout_s = 10;

QString password_refusal()
{
    return QStringLiteral("it holds a password, and CheckIn.ini is shared by every station and "
                          "readable as plain text. Remove the password from the setting and put "
                          "it in ~/.pgpass of each user who runs Quenby (or in the file that "
                          "PGPASSFILE names, or in a service file).");
}

// The setting taken apart, or why it cannot be used.
std::pair<TServerSetting, QString> split_server_setting(const QString &setting)
{
    TServerSetting server;
    const auto refuse = [&](const QString &why) { return std::pair{TServerSetting(), why}; };
    QString rest = setting.mid(setting.indexOf(QLatin1String("://")) + 3);
    QString query;
    // The query goes first, so a "/" or "@" in an option value is never taken for the path or the
    // user; in the example this leaves "ann@db:5433/stock".
    if (const qsizetype mark = rest.indexOf(QLatin1Char('?')); mark >= 0) {
        query = rest.mid(mark + 1);
        rest.truncate(mark);
    }
    QString authority = rest;
    if (const qsizetype slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
        authority = rest.left(slash);
        server.database = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
    }
    // Everything before the last "@" is the user; a ":" there means user:password, which is
    // refused rather than kept.
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString user_info = authority.left(at);
        authority = authority.mid(at + 1);
        if (user_info.contains(QLatin1Char(':')))
            return refuse(password_refusal());
        server.user = QUrl::fromPercentEncoding(user_info.toUtf8());
    }
    if (authority.contains(QLatin1Char(',')))
        return refuse(QStringLiteral("it names several servers; name one."));
    QString port;
    // An IPv6 host is taken between the brackets without percent-decoding: "[::1]:5433" gives host
    // "::1" and port "5433", and "[::1]x" is refused.
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(QStringLiteral("its IPv6 address lacks the closing \"]\"."));
        server.host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return refuse(QStringLiteral("\"%1\" follows its IPv6 address.").arg(after));
        port = after.mid(1);
    } else {
        // Otherwise the last ":" splits host from port: "db:5433" gives "db" and "5433"; with no
        // ":" the index is -1, left() returns the whole text and the port stays empty.
        const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
        server.host = QUrl::fromPercentEncoding(authority.left(colon).toUtf8());
        if (colon >= 0)
            port = authority.mid(colon + 1);
    }
    // Stores the number before checking it; a false result always leads to refusal, so an
    // out-of-range port never leaves the function.
    const auto take_port = [&](const QString &text) {
        bool ok = false;
        server.port = text.toInt(&ok);
        return ok && server.port > 0 && server.port < 65536;
    };
    if (!port.isEmpty() && !take_port(port))
        return refuse(QStringLiteral("its port \"%1\" is not a number from 1 to 65535.").arg(port));
    // A pair without "=" has an empty value. Secret keys are checked before the allow-list, so
    // "password=x" gets the password message, not the unknown-option one; both lists match keys
    // exactly, case included.
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString key = QUrl::fromPercentEncoding(pair.left(equals).toUtf8());
        const QString value =
            equals < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8());
        if (std::any_of(std::begin(secret_options), std::end(secret_options),
                        [&](const char *secret) { return key == QLatin1String(secret); }))
            return refuse(password_refusal());
        if (std::none_of(std::begin(allowed_options), std::end(allowed_options),
                         [&](const char *allowed) { return key == QLatin1String(allowed); }))
            return refuse(QStringLiteral("Quenby does not know the option \"%1\".").arg(key));
        // Qt's driver turns every ";" of the options into a space.
        if (value.contains(QLatin1Char(';')))
            return refuse(QStringLiteral("the value of \"%1\" holds a \";\".").arg(key));
        // host, port, dbname and user from the query replace what the address gave, being read
        // later; port is only checked here, and every other allowed key is kept in options for
        // connect_options.
        if (key == QLatin1String("host"))
            server.host = value;
        else if (key == QLatin1String("port") && !take_port(value))
            return refuse(
                QStringLiteral("its port \"%1\" is not a number from 1 to 65535.").arg(value));
        else if (key == QLatin1String("dbname"))
            server.database = value;
        else if (key == QLatin1String("user"))
            server.user = value;
        else if (key != QLatin1String("port"))
            server.options.append({key, value});
    }
    return {server, QString()};
}

// A value for libpq's "key=value" list, quoted so that it stays one value.
QString conninfo_value(QString value)
{
    // Backslashes are doubled before quotes are escaped, else the backslash put before a quote
    // would be doubled too: a'b becomes 'a\'b'.
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

} // namespace

bool is_postgresql_url(const QString &database)
{
    return database.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           database.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString shown_database(const QString &database)
{
    if (!is_postgresql_url(database))
        return database;
    static const QRegularExpression user_password(QStringLiteral("(://[^/@?]*?):[^/@?]*@"));
    static const QRegularExpression option_password(QStringLiteral("((?:ssl)?password=)[^&]*"));
    QString shown = database;
    shown.replace(user_password, QStringLiteral("\\1@"));
    shown.replace(option_password, QStringLiteral("\\1..."));
    return shown;
}

QString refused_setting(const QString &setting)
{
    if (!is_postgresql_url(setting))
        return {};
    return split_server_setting(setting).second;
}

TServerSetting parse_server_setting(const QString &setting)
{
    return split_server_setting(setting).first;
}

QString connect_options(const TServerSetting &server)
{
    // libpq waits for an unanswered server without end unless told.
    QStringList options{QStringLiteral("connect_timeout=%1").arg(default_connect_timeout_s)};
    for (const auto &[key, value] : server.options)
        options << key + QLatin1Char('=') + conninfo_value(value);
    return options.join(QLatin1Char(' '));
}
