#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Agents/BackendDescriptor.h"
#include "OrloCore/Agents/BackendID.h"

#include <QList>
#include <QString>

#include <memory>

namespace orlo {

class TranscriptReader;

// The built-in agent descriptors. Each is built once, on first use (safe from any
// thread), from the home directory as it is then; it never changes afterwards.
namespace AgentRegistry {

const AgentDescriptor& claudeCode();
const AgentDescriptor& codex();
// Total over AgentID.
const AgentDescriptor& descriptor(AgentID id);
// Claude Code, then Codex.
const QList<AgentDescriptor>& all();

// The transcript reader of an agent's configuration directory: Claude Code's
// reader ignores the directory; Codex's reads the rollouts below it, with one
// trailing "/" dropped.
std::shared_ptr<TranscriptReader> reader(AgentID id, const QString& configDir);

// How a backend is selected, its account held and its usage measured.
BackendDescriptor backend(const BackendID& id);

} // namespace AgentRegistry

} // namespace orlo
