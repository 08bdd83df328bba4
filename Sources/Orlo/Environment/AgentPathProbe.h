#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// Where each supported agent's program is installed: every agent of
// AgentID's order gets an entry, none when it was not found.
namespace AgentPathProbe {

using Lookup = std::function<std::optional<QString>(const AgentDescriptor&)>;
using Paths = QMap<AgentID, std::optional<QString>>;

// Blocks while the lookup runs (the default asks the login shell): call it off
// the main thread.
Paths locateAll(const Lookup& lookup = {});

} // namespace AgentPathProbe

} // namespace orlo
