#pragma once

#include "messaging/MailslotTypes.h"

#include <QString>

// What the operator is told when a check-in's refresh request could not be
// sent; empty for a failure that only the status row shows.
QString refresh_failure_text(TMailslotErrorKind kind);
