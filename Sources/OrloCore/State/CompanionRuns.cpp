/*
 * Issues random session ids and remembers each one under a mutex, so an id is already in the set
 * when claim() returns it.
 */
#include "CompanionRuns.h"

#include <QUuid>

namespace orlo {

CompanionRuns& CompanionRuns::shared()
{
    static CompanionRuns instance;
    return instance;
}

QString CompanionRuns::claim()
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    std::lock_guard locker(m_lock);
    m_claimed.insert(id);
    return id;
}

QSet<QString> CompanionRuns::ids() const
{
    std::lock_guard locker(m_lock);
    return m_claimed;
}

} // namespace orlo
