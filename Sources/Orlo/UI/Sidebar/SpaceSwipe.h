#pragma once

#include "Orlo/UI/Chrome/EventCatchers.h"

#include <QStringList>

#include <optional>

namespace orlo {

// The horizontal scroll that switches spaces: deltas of a clearly horizontal
// scroll add up, and at 50 points one switch is asked for, once per gesture.
// Wheels and X11 touchpads report no phases, so a pause of 300 ms between
// events also ends a gesture.
struct SpaceSwipe {
    enum class Direction { previous, next };

    static constexpr double threshold = 50;
    static constexpr qint64 idleResetMilliseconds = 300;

    double accumulated = 0;
    bool spent = false;
    std::optional<qint64> lastEventAt; // milliseconds

    // Takes one event at the given time; the direction to switch to, if any.
    std::optional<Direction> handle(const ScrollEvent& event, qint64 nowMilliseconds);
    void reset();

    // The id of the space one step from the active one, none at either end or
    // without an active space among them.
    static std::optional<QString> target(const QStringList& spaceIds, const std::optional<QString>& activeId,
                                         Direction direction);
};

// How the sidebar follows a change of the active space: which space it shows,
// whether it slides, and from which edge the new content comes.
struct SpaceSlide {
    enum class Edge { leading, trailing };
    std::optional<QString> displayedId;
    Edge edge = Edge::trailing;
    bool animated = false;
    bool operator==(const SpaceSlide&) const = default;

    static SpaceSlide follow(const SpaceSlide& current, const std::optional<QString>& newActiveId,
                             const QStringList& spaceIds);
};

} // namespace orlo
