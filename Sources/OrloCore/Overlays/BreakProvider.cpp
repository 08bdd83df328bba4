/*
 * Defines the feeds the break offers as fixed values, filled in the order of the struct's fields;
 * the last one is true for Shorts, which keeps its own place, and false for Reels.
 */
#include "OrloCore/Overlays/BreakProvider.h"

namespace orlo {

BreakProvider BreakProvider::youTubeShorts()
{
    return {QStringLiteral("youtube-shorts"), QStringLiteral("Shorts"), QUrl(QStringLiteral("https://www.youtube.com/shorts")),
            QStringLiteral("play.rectangle"), true};
}

BreakProvider BreakProvider::instagramReels()
{
    return {QStringLiteral("instagram-reels"), QStringLiteral("Reels"),
            QUrl(QStringLiteral("https://www.instagram.com/reels/")), QStringLiteral("play.square.stack"), false};
}

QList<BreakProvider> BreakProvider::all()
{
    return {youTubeShorts(), instagramReels()};
}

} // namespace orlo
