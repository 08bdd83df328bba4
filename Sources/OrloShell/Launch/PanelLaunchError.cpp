/*
 * Turns a launch error into text by its kind, setting the payload into a fixed sentence or
 * returning it as it stands.
 */
#include "PanelLaunchError.h"

namespace orlo {

QString PanelLaunchError::description() const
{
    switch (kind) {
    case Kind::missingWorkingDirectory:
        return QStringLiteral("The working directory is missing: %1").arg(payload);
    case Kind::missingConfigDirectory:
        return QStringLiteral("The configuration directory is missing: %1").arg(payload);
    case Kind::invalidSessionId:
        // PanelWakePlan::args sends the empty id when an unbound start meets an agent whose ids
        // the application chooses.
        return payload.isEmpty() ? QStringLiteral("No session id was given.")
                                 : QStringLiteral("Not a valid session id: %1").arg(payload);
    case Kind::agentNotFound:
        return QStringLiteral("%1 isn't installed, or Orlo can't find it on your PATH.").arg(payload);
    case Kind::resumeUnsupported:
        return QStringLiteral("%1 can't do that.").arg(payload);
    case Kind::argumentTooLong:
        return payload;
    }
    return payload;
}

} // namespace orlo
