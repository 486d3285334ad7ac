#pragma once

// Runs the built quenby-admin (QUENBY_ADMIN) on a data folder, with what it
// reads on standard input, and keeps what it printed.

#include <QProcess>
#include <QStringList>

struct TAdminRun
{
    int status = -1;
    QString out;
    QString err;
};

inline TAdminRun run_admin(const QString &folder, const QStringList &arguments,
                           const QByteArray &input = {})
{
    QProcess tool;
    tool.start(QStringLiteral(QUENBY_ADMIN), QStringList{"--data-folder", folder} + arguments);
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(120000))
        qFatal("quenby-admin %s did not finish", qPrintable(arguments.join(QLatin1Char(' '))));
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}
