#pragma once

#include "OrloCore/Foundation/BackgroundWork.h"

#include <QDateTime>
#include <QThreadPool>

namespace orlo::CacheWork {

// Whether a result recorded at `recordedAt` is still fresh at `now`: its age is
// below the time-to-live. An age equal to the time-to-live is stale.
inline bool isFresh(const QDateTime& recordedAt, const QDateTime& now, double ttlSeconds)
{
    return double(recordedAt.msecsTo(now)) < ttlSeconds * 1000.0;
}

// The pool the caches fetch on. Their fetches run outside programs (git, gh,
// lsof) that may take long; a pool of their own keeps them from starving other
// background work. It is never destroyed, so quitting never waits for a fetch.
QThreadPool* pool();

// Runs a fetch on the caches' pool and hands its result to done on the cache's
// thread; the result is dropped when the cache is gone by then.
template <class Work, class Done>
void fetch(QObject* cache, Work work, Done done)
{
    runInBackground(cache, std::move(work), std::move(done), pool());
}

} // namespace orlo::CacheWork
