#pragma once

#include "OrloShell/PanelTools/MCPEndpoint.h"
#include "OrloShell/PanelTools/PanelToolService.h"

#include <QPointer>

namespace orlo::PanelToolDispatch {

// The panel-tools server's request handling: each body is parsed by the
// protocol router on the listener's thread, where the handshake, the tool
// list and refusals are answered at once; only a tool call goes to the
// service's thread, performed for the caller's token and its result encoded.
// Holds the service weakly: once it is gone requests get no answer body.
MCPEndpoint::Screen handler(QPointer<PanelToolService> service);

} // namespace orlo::PanelToolDispatch
