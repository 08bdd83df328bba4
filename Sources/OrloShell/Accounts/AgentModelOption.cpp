/*
 * Turns a discovery failure into one sentence for display, using the stored detail as a name or as
 * the whole text, depending on the kind; a server or launch failure with empty detail therefore
 * gives empty text.
 */
#include "OrloShell/Accounts/AgentModelOption.h"

namespace orlo {

QString AgentModelDiscoveryError::description() const
{
    switch (kind) {
    case Kind::agentNotInstalled:
        return detail + QStringLiteral(" is not installed.");
    case Kind::server:
    case Kind::launchFailed:
        return detail;
    case Kind::timedOut:
        return QStringLiteral("Model discovery timed out.");
    case Kind::malformedResponse:
        return QStringLiteral("The agent returned an unreadable model list.");
    }
    return {};
}

} // namespace orlo
