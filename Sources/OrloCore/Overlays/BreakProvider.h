#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace orlo {

// One short-video feed the break can show: a public page played by the
// site's own player.
struct BreakProvider {
    // Also the key of the page address remembered for it.
    QString id;
    // The switcher button's tooltip.
    QString name;
    // The page opened for it, and the key of its cached browser.
    QUrl url;
    QString symbolName;
    // The page keeps its own place; otherwise the address it was left at is
    // loaded again when the feed comes back.
    bool restoresPositionItself = false;
    bool operator==(const BreakProvider&) const = default;

    static BreakProvider youTubeShorts();
    static BreakProvider instagramReels();
    // The feeds offered, in the switcher's order; the first is every window's
    // first feed.
    static QList<BreakProvider> all();
};

} // namespace orlo
