/*
 * Turns a stream of scroll events into space switches, and works out which space a switch reaches
 * and how the sidebar slides there. handle() carries its sum from one event to the next, while
 * target() and follow() are lookups in the ordered list of space ids and keep nothing.
 */
#include "Orlo/UI/Sidebar/SpaceSwipe.h"

#include <cmath>

namespace orlo {

void SpaceSwipe::reset()
{
    accumulated = 0;
    spent = false;
}

std::optional<SpaceSwipe::Direction> SpaceSwipe::handle(const ScrollEvent& event, qint64 now)
{
    const bool paused = lastEventAt && now - *lastEventAt > idleResetMilliseconds;
    lastEventAt = now;
    if (event.began || paused)
        reset();
    if (event.ended) {
        reset();
        return std::nullopt;
    }
    if (event.isMomentum)
        return std::nullopt;
    // With deltaY 6 the limit is 9, so a deltaX of 10 counts; with deltaY 7 it is 10.5 and the
    // event adds nothing.
    if (std::abs(event.deltaX) <= 1.5 * std::abs(event.deltaY))
        return std::nullopt;
    accumulated += event.deltaX;
    if (spent || std::abs(accumulated) < threshold)
        return std::nullopt;
    // Stays set until reset(), so the rest of a long scroll cannot ask for a second switch.
    spent = true;
    return accumulated > 0 ? Direction::previous : Direction::next;
}

std::optional<QString> SpaceSwipe::target(const QStringList& spaceIds, const std::optional<QString>& activeId,
                                          Direction direction)
{
    if (!activeId)
        return std::nullopt;
    const qsizetype at = spaceIds.indexOf(*activeId);
    if (at < 0)
        return std::nullopt;
    const qsizetype to = direction == Direction::previous ? at - 1 : at + 1;
    if (to < 0 || to >= spaceIds.size())
        return std::nullopt;
    return spaceIds.at(to);
}

SpaceSlide SpaceSlide::follow(const SpaceSlide& current, const std::optional<QString>& newActiveId,
                              const QStringList& spaceIds)
{
    SpaceSlide next = current;
    next.displayedId = newActiveId;
    const qsizetype to = newActiveId ? spaceIds.indexOf(*newActiveId) : -1;
    if (to < 0) {
        next.animated = false;
        return next;
    }
    const qsizetype from = current.displayedId ? spaceIds.indexOf(*current.displayedId) : -1;
    // Going from index 2 to 0 slides in from the leading edge. A previous space that is no longer
    // listed counts as trailing.
    next.edge = from >= 0 && to < from ? Edge::leading : Edge::trailing;
    next.animated = true;
    return next;
}

} // namespace orlo
