#pragma once

#include "OrloShell/PanelTools/MCPEndpoint.h"
#include "OrloShell/PanelTools/PanelToolService.h"

#include <QPointer>

namespace orlo::PanelToolDispatch {

// The panel-tools server's handle function: each request body is parsed by
// the protocol router; the handshake, the tool list and refusals are answered
// at once, a tool call is performed by the service for the caller's token and
// its result encoded. Holds the service weakly: once it is gone requests get
// no answer body.
MCPEndpoint::Handle handler(QPointer<PanelToolService> service);

} // namespace orlo::PanelToolDispatch
