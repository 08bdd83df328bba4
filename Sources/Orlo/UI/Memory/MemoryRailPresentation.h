#pragma once

#include "Orlo/UI/Memory/RailSpine.h"

#include <QString>

#include <optional>

namespace orlo {

// How a memory card is named and attributed wherever it is shown.
namespace MemoryRailPresentation {

// The title trimmed when it has visible text; else the first present field of
// objective, status and next exactly as stored (an empty objective gives an
// empty title); else "Untitled card".
QString spineTitle(const MemoryCardRecord& record);
// The next step under a resting card: none when the card speaks for a visible
// row, has no (or an empty) next step, or its next step is its title.
std::optional<QString> restingQuote(const RailSpine& spine);
// Who wrote the card, by exact author: the session's agent (with its model),
// the reaper, Orlo at the user's request, else the user.
QString provenanceLine(const QString& author, const std::optional<QString>& model);

} // namespace MemoryRailPresentation

} // namespace orlo
