#pragma once

#include "OrloCore/State/NotchActivityItem.h"
#include "OrloShell/Controller/WorkspaceController.h"

#include <QString>

#include <optional>

namespace orlo {

// Answers from the overlay reach a panel only while its screen still shows
// the prompt the overlay's row showed: a key meant for one prompt never
// lands in another prompt or in the agent's input line.
namespace NotchAnswer {

// The screen shows the same prompt: the same kind; for an approval the same
// answer keys and labels (the escape option left out); for a question the
// same text when both name one, with every answer's key on the screen.
bool matches(const NotchActivityItem::Prompt& asked, const WorkspaceController::ShownPrompt& shown);

// Types the key into the panel when its screen shows the asked prompt now;
// false (nothing typed) otherwise.
bool answer(WorkspaceController& workspace, const QString& panelId, const QString& key,
            const std::optional<NotchActivityItem::Prompt>& asked);

} // namespace NotchAnswer

} // namespace orlo
