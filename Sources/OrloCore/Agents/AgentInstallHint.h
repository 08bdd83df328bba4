#pragma once

#include "OrloCore/Agents/AgentID.h"

#include <QString>
#include <QUrl>

namespace orlo::AgentInstallHint {

// The command that installs the agent's program, for the user to copy.
QString command(AgentID id);
// The agent's installation page.
QUrl docsURL(AgentID id);

} // namespace orlo::AgentInstallHint
