#pragma once

#include "OrloCore/Attention/InboxRow.h"

#include <QList>

namespace orlo {

// Where the break's feed is: over the whole window, or in the small floating
// window.
enum class BreakMode { full, mini };

// How pressing the break's cards are, most pressing first: a session that
// waits for the user, a failure, something to review.
enum class BreakAccent { urgent, failure, neutral };

// What the break shows over its feed: the inbox rows that arrived while it
// was open, newest first.
struct BreakState {
    QList<InboxRow> cards;
    bool operator==(const BreakState&) const = default;

    // No cards: the user is only watching the feed.
    static BreakState scrolling() { return {}; }
};

} // namespace orlo
