#include "CounterWork.h"

#include "data/DataUnit.h"
#include "data/DatabaseConnection.h"

TBriefLockWait::TBriefLockWait(TDataModule1 &data) : m_data(data)
{
    set(counter_try_wait_ms);
}

TBriefLockWait::~TBriefLockWait()
{
    set(TDatabaseConnection::lock_wait_ms);
}

void TBriefLockWait::set(int ms)
{
    m_data.GagesConnection->SetLockWait(ms);
    m_data.CheckOutConnection->SetLockWait(ms);
}

QString gage_names(const QStringList &names)
{
    constexpr qsizetype shown = 10;
    if (names.size() <= shown)
        return names.join(QStringLiteral(", "));
    return names.first(shown).join(QStringLiteral(", ")) +
           QStringLiteral(", ... (%1 more)").arg(names.size() - shown);
}
