/*
 * Maps a refresh-send failure kind to the message the operator sees; a system failure gets an
 * empty string.
 */
#include "RefreshFailureText.h"

QString refresh_failure_text(TMailslotErrorKind kind)
{
    switch (kind) {
    case TMailslotErrorKind::ReceiverNotFound:
        return QStringLiteral("Quenby program not found\nto send refresh message to.\n"
                              "May need to turn off auto refresh in settings");
    case TMailslotErrorKind::System:
        break;
    }
    return QString();
}
