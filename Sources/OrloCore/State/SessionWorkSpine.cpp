/*
 * Folds events into a map of open calls by id and counts the recent ones on request; counting
 * removes nothing.
 */
#include "SessionWorkSpine.h"

namespace orlo {

void SessionWorkSpine::record(const ParsedEvent& event, const QSet<QString>& completedTypes, const QDateTime& time)
{
    // Set before the sidechain test, so sidechain events count as growth but open no calls.
    m_lastAppendAt = time;
    if (event.isSidechain)
        return;
    for (const QString& id : event.toolUseIds) {
        m_openCalls.insert(id, time);
        m_inTurn = true;
    }
    for (const QString& id : event.toolResultIds)
        m_openCalls.remove(id);
    if (event.type && completedTypes.contains(*event.type)) {
        m_inTurn = false;
        // Drops calls whose results never came.
        m_openCalls.clear();
    }
}

int SessionWorkSpine::outstandingCount(const QDateTime& now) const
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    int count = 0;
    for (auto it = m_openCalls.cbegin(); it != m_openCalls.cend(); ++it) {
        // An age of exactly 900000 ms still counts; 900001 does not.
        if (nowMs - it.value().toMSecsSinceEpoch() <= callCap * 1000)
            ++count;
    }
    return count;
}

} // namespace orlo
