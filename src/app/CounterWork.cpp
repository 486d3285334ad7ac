/*
 * Shared pieces of the counter's store attempts. TBriefLockWait shortens both connections' lock
 * waits for its lifetime. counter_try runs one attempt and sorts a database error into Waiting,
 * Failed or rethrown.
 */
#include "CounterWork.h"

#include "BusyCursor.h"
#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"

#include <QDeadlineTimer>

TBriefLockWait::TBriefLockWait(TDataModule1 &data) : m_data(data)
{
    set(counter_try_wait_ms);
}

// Runs on every exit of counter_try's work, including a throw, so the connections never keep the
// brief wait.
TBriefLockWait::~TBriefLockWait()
{
    set(TDatabaseConnection::lock_wait_ms);
}

void TBriefLockWait::set(int ms)
{
    m_data.GagesConnection->SetLockWait(ms);
    m_data.CheckOutConnection->SetLockWait(ms);
}

QString counter_waiting_text()
{
    return QStringLiteral("Waiting for the gages database, in use at another station...");
}

TCounterTry counter_try(TDataModule1 &data, const QDeadlineTimer &deadline,
                        const QString &nothing_done, const std::function<void()> &work)
{
    try {
        with_busy_cursor([&] {
            data.Revive();
            const TBriefLockWait brief(data);
            work();
        });
    } catch (const EDatabaseError &error) {
        // Busy becomes Waiting only until the deadline; after that it is handled like any other
        // error.
        if (error.fault() == TDatabaseFault::Busy && !deadline.hasExpired())
            return {TCounterTry::Waiting, {}, {}};
        if (!error.foreseen())
            throw;
        return {TCounterTry::Failed, error.title(),
                error.fault() == TDatabaseFault::OutcomeUnknown ? error.text()
                                                                : nothing_done + error.text()};
    }
    return {};
}

QString gage_names(const QStringList &names)
{
    // With 13 names, the first ten are shown, then ", ... (3 more)".
    constexpr qsizetype shown = 10;
    if (names.size() <= shown)
        return names.join(QStringLiteral(", "));
    return names.first(shown).join(QStringLiteral(", ")) +
           QStringLiteral(", ... (%1 more)").arg(names.size() - shown);
}
