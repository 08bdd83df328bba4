#pragma once

#include "OrloCore/Memory/MemoryCard.h"
#include "OrloCore/Notes/ProjectNote.h"

namespace orlo {

// A project-note draft from a session's memory card, for the user to finish.
namespace MemoryCardNote {

// Titled by the card's title, else its objective, else "Note from <branch>";
// sections Context (the objective, unless it became the title), Where it
// stood, Decisions, Gotchas and Files; tagged "from-memory" and sourced from
// the card's session.
ProjectNoteDraft draft(const MemoryCard& card);

} // namespace MemoryCardNote

} // namespace orlo
