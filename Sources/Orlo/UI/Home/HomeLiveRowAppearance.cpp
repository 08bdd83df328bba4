/*
 * Derives a live row's flags, meter and tooltip afresh from its data, holding no state, and
 * shortens a duration to its largest whole unit.
 */
#include "Orlo/UI/Home/HomeLiveRowAppearance.h"

#include <algorithm>

namespace orlo {

HomeLiveRowAppearance HomeLiveRowAppearance::make(const LiveRow& row)
{
    HomeLiveRowAppearance look;
    if (row.contextRemaining) {
        // A figure outside 0 to 100 is pinned so the fraction stays within the track: 130 gives
        // 1.0. 29 counts as low, 30 does not.
        const int clamped = std::clamp(*row.contextRemaining, 0, 100);
        look.showsMeter = true;
        look.meterFraction = clamped / 100.0;
        look.isLowContext = clamped < 30;
    }
    look.isIdle = row.tint == NotchChipState::Tint::idle;
    look.isWorking = row.tint == NotchChipState::Tint::working;
    look.wantsYou = row.tint == NotchChipState::Tint::needsYou || row.tint == NotchChipState::Tint::askingQuestion;
    look.help = look.wantsYou ? QStringLiteral("This session is waiting on you \u2014 show its panel")
                              : QStringLiteral("Show this session's panel");
    return look;
}

QString HomeLiveRowAppearance::shortElapsed(double seconds)
{
    // The cast drops fractions and each division rounds down: 59.9 gives "59s", 7199 gives "1h".
    const qint64 s = qint64(seconds);
    if (s <= 59)
        return QString::number(s) + QLatin1Char('s');
    if (s < 3600)
        return QString::number(s / 60) + QLatin1Char('m');
    if (s < 86400)
        return QString::number(s / 3600) + QLatin1Char('h');
    return QString::number(s / 86400) + QLatin1Char('d');
}

} // namespace orlo
