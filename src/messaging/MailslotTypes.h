#pragma once

#include <QString>

#include <stdexcept>

// Where a client's messages go.
enum TReceiverType
{
    rcLocalComputer = 0,
    rcPrimaryDomain = 1,
    rcDomainOrComputer = 2,
};

// What went wrong, for callers that choose their own words; the text of an
// error stays the system's.
enum class TMailslotErrorKind
{
    System,           // a system call failed; the text says which and why
    ReceiverNotFound, // the computer written to is not known
};

// Both carry the operating system's text for the failing call.
class EMailslotError : public std::runtime_error
{
public:
    explicit EMailslotError(const QString &text,
                            TMailslotErrorKind kind = TMailslotErrorKind::System)
        : std::runtime_error(text.toStdString()), m_kind(kind)
    {
    }
    QString text() const { return QString::fromUtf8(what()); }
    TMailslotErrorKind kind() const { return m_kind; }

private:
    TMailslotErrorKind m_kind;
};

class EMailslotServerError : public EMailslotError
{
public:
    using EMailslotError::EMailslotError;
};

class EMailslotClientError : public EMailslotError
{
public:
    using EMailslotError::EMailslotError;
};

// A failed write: its kind and the system's text.
struct TMailslotFailure
{
    TMailslotErrorKind Kind = TMailslotErrorKind::System;
    QString Text;
};

// "\\.\mailslot\" and friends are cut to this many characters.
constexpr qsizetype max_mailslot_path = 200;
