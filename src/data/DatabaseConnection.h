#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <stdexcept>

// A database error with the driver's own text.
class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// What a database setting points at, told by the file's content.
enum class TStoreKind
{
    Missing,
    SQLite,
    Access,
    PostgreSQL,
    Unknown,
};

TStoreKind detect_store(const QString &database);
bool access_driver_available();

// One named database connection; the store is chosen when it connects.
class TDatabaseConnection : public QObject
{
    Q_OBJECT

public:
    TDatabaseConnection(const QString &connection_name, QObject *owner = nullptr);
    ~TDatabaseConnection() override;

    QString Database;

    // Opens the store named by Database; throws EDatabaseError with the driver's text.
    void Open();
    bool Connected() const;
    QSqlDatabase db() const;

private:
    QString m_connection_name;
};
