#pragma once

#include "Orlo/Environment/LiveFacts.h"

#include <QString>

namespace orlo {

// What a live row decides before drawing: its context meter, whether context
// runs low, whether the session is idle, working or waits on the user, and
// its tooltip.
struct HomeLiveRowAppearance {
    // The row has a context figure, so the meter and its "% left" are shown.
    bool showsMeter = false;
    // 0.0 to 1.0.
    double meterFraction = 0.0;
    // Less than 30% of the context left.
    bool isLowContext = false;
    bool isIdle = false;
    bool isWorking = false;
    // Needs the user or asks a question.
    bool wantsYou = false;
    QString help;

    bool operator==(const HomeLiveRowAppearance&) const = default;

    static HomeLiveRowAppearance make(const LiveRow& row);
    // Seconds as "59s", "1m", "23h", "1d" (cut toward zero).
    static QString shortElapsed(double seconds);
};

} // namespace orlo
