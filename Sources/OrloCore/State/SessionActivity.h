#pragma once

#include "OrloCore/Indexing/ParsedEvent.h"

#include <QString>

#include <optional>

namespace orlo {

// The short phrase of what an agent is doing, derived from one transcript event.
namespace SessionActivity {

// "Editing main.c", "Running git commit", "You: fix the build" ... or none for
// a side chain, plain assistant text, tool results and empty user messages.
std::optional<QString> phrase(const ParsedEvent& event);
// The event is the agent's own question to the user (not a side chain).
bool isAskingQuestion(const ParsedEvent& event);

} // namespace SessionActivity

} // namespace orlo
