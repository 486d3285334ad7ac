/*
 * Gives a test another connection's SQLite write lock. A thread opens the file under a unique
 * connection name, takes the lock with BEGIN IMMEDIATE, sleeps for the hold time and then commits.
 * The constructor waits on the latch until that attempt is over, and the destructor joins the
 * thread, so it lasts out the rest of the hold.
 */
#pragma once

// Another station's write lock on an SQLite file, held for a while.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

// Holds the write lock of a database from another connection for a while.
class TWriteLockHolder
{
public:
    explicit TWriteLockHolder(const QString &path,
                              std::chrono::milliseconds hold_for = std::chrono::seconds(1))
        : m_hold_for(hold_for), m_thread([this, path] { hold(path); })
    {
        m_locked.wait();
    }
    ~TWriteLockHolder() { m_thread.join(); }
    TWriteLockHolder(const TWriteLockHolder &) = delete;
    TWriteLockHolder &operator=(const TWriteLockHolder &) = delete;

    bool released() const { return m_released; }

private:
    void hold(const QString &path)
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            QSqlQuery query(db);
            const bool locked = db.open() && query.exec(QStringLiteral("BEGIN IMMEDIATE"));
            // Counted down whether or not the lock was taken, so the constructor never waits
            // forever; if the lock was not taken, released() stays false.
            m_locked.count_down();
            if (locked) {
                std::this_thread::sleep_for(m_hold_for);
                query.exec(QStringLiteral("COMMIT"));
                m_released = true;
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    std::chrono::milliseconds m_hold_for;
    std::latch m_locked{1};
    std::atomic<bool> m_released{false};
    // Declared last because the thread starts in the initializer list; the latch and the flag it
    // uses must already exist by then.
    std::thread m_thread;
};
