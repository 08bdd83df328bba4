#pragma once

#include "OrloCore/Messages/DraftEffect.h"

#include <QByteArray>

namespace orlo {

// What a chunk of the user's input, as the terminal sends it to the program,
// does to an agent composer's draft. Reads the plain keys and the kitty
// keyboard protocol's forms alike: Return, Ctrl+C and Ctrl+U end a draft,
// characters, pastes, a newline inside the composer (Shift+Return,
// Alt+Return) and history recall (Up, Down) leave text in it, mouse and focus
// reports are no typing at all, other keys leave the draft as it was. In a
// chunk of several keys the last one that types or ends decides.
namespace ComposerDraft {

DraftEffect effectOf(const QByteArray& bytes);
inline bool endsDraft(const QByteArray& bytes) { return effectOf(bytes) == DraftEffect::ends; }

} // namespace ComposerDraft

} // namespace orlo
