#pragma once

namespace orlo {

// What a piece of the user's input does to the line they are writing in an
// agent's composer.
enum class DraftEffect {
    none,   // not typing at all: mouse and focus reports
    keeps,  // a key that leaves the line as it was: cursor moves, deletions,
            // Escape, or an answer to a menu the agent shows
    typing, // text in the line: characters, a paste, a newline inside it
    ends,   // the line was sent or cleared: Return, Ctrl+C, Ctrl+U
};

} // namespace orlo
