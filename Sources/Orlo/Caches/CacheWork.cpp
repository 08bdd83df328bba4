/*
 * Creates the caches' shared pool on first use: at most 16 threads, each expiring after 30 idle
 * seconds.
 */
#include "Orlo/Caches/CacheWork.h"

namespace orlo::CacheWork {

QThreadPool* pool()
{
    static QThreadPool* const shared = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(16);
        created->setExpiryTimeout(30000);
        return created;
    }();
    return shared;
}

} // namespace orlo::CacheWork
