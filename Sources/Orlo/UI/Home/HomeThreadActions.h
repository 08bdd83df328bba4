#pragma once

#include "OrloCore/Intent/ThreadBoardRow.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// What a thread's card offers on the home page: its one action, its status
// chips, the tone of its edge stripe, its overflow menu and why retiring is
// blocked. The same for a thread wherever it is drawn.
struct HomeThreadActions {
    enum class Primary { run, show, retire, none };
    enum class Tone { neutral, warn, good, faint };
    struct Chip {
        // Lower case; the views upper-case it.
        QString text;
        Tone tone = Tone::neutral;
        bool operator==(const Chip&) const = default;
    };

    Primary primary = Primary::none;
    QList<Chip> chips;
    Tone stripe = Tone::neutral;
    // The thread has a memory card to open.
    bool showsCard = false;
    // The next step may be written by hand (it was not the user's or the review flow's).
    bool offersCapture = false;
    bool offersRetireInMenu = false;
    bool offersDismiss = true;
    // Why Retire cannot be used now.
    std::optional<QString> retireBlockedReason;

    bool operator==(const HomeThreadActions&) const = default;

    static HomeThreadActions make(const ThreadBoardRow& row);
};

} // namespace orlo
