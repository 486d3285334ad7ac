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

// Both carry the operating system's text for the failing call.
class EMailslotError : public std::runtime_error
{
public:
    explicit EMailslotError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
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

// "\\.\mailslot\" and friends are cut to this many characters.
constexpr qsizetype max_mailslot_path = 200;
