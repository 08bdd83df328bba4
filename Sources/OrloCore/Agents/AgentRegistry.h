#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Agents/BackendDescriptor.h"
#include "OrloCore/Agents/BackendID.h"

#include <QList>
#include <QString>

namespace orlo {

// The built-in agent descriptors. Each is built once, on first use (safe from any
// thread), from the home directory as it is then; it never changes afterwards.
namespace AgentRegistry {

const AgentDescriptor& claudeCode();
const AgentDescriptor& codex();
// Total over AgentID.
const AgentDescriptor& descriptor(AgentID id);
// Claude Code, then Codex.
const QList<AgentDescriptor>& all();

// How a backend is selected, its account held and its usage measured.
BackendDescriptor backend(const BackendID& id);

} // namespace AgentRegistry

} // namespace orlo
