#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace orlo {

// Runs work on a pool and hands its result to done on owner's thread. The
// result is dropped when owner is gone by the time it is ready.
//
// The result travels by way of an object that outlives owner on owner's
// thread (the application, for objects of the main thread): the pool's
// thread may not post to owner itself, which its own thread may be
// destroying at that very moment.
template <class Work, class Done>
void runInBackground(QObject* owner, Work work, Done done, QThreadPool* pool = QThreadPool::globalInstance())
{
    QPointer<QObject> guard(owner);
    QCoreApplication* application = QCoreApplication::instance();
    const bool onApplicationThread = application && owner && owner->thread() == application->thread();
    pool->start([guard, onApplicationThread, work = std::move(work), done = std::move(done)]() mutable {
        if (!guard)
            return;
        auto result = std::make_shared<std::invoke_result_t<Work&>>(work());
        QObject* relay = onApplicationThread ? QCoreApplication::instance() : guard.data();
        if (!relay)
            return;
        QMetaObject::invokeMethod(
            relay,
            [guard, done = std::move(done), result]() mutable {
                if (guard)
                    done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

// Like runInBackground, but only the newest request counts: a result is dropped
// when a later request was submitted before it arrived. Owned by the object the
// results are for (it is its parent and the owner of deliveries).
class LatestOnlyWork {
public:
    explicit LatestOnlyWork(QObject* owner, QThreadPool* pool = QThreadPool::globalInstance())
        : m_owner(owner), m_pool(pool), m_generation(std::make_shared<std::atomic<quint64>>(0))
    {
    }

    template <class Work, class Done>
    void submit(Work work, Done done)
    {
        const quint64 generation = ++*m_generation;
        auto current = m_generation;
        runInBackground(
            m_owner, std::move(work),
            [current, generation, done = std::move(done)](auto result) mutable {
                if (current->load() == generation)
                    done(std::move(result));
            },
            m_pool);
    }

    // Drops every result still on its way.
    void cancel() { ++*m_generation; }
    quint64 generation() const { return m_generation->load(); }

private:
    QObject* m_owner;
    QThreadPool* m_pool;
    std::shared_ptr<std::atomic<quint64>> m_generation;
};

// A serial queue: work runs one item at a time, in order, off the main thread.
class SerialQueue {
public:
    SerialQueue() { m_pool.setMaxThreadCount(1); }
    ~SerialQueue() { m_pool.waitForDone(); }
    QThreadPool* pool() { return &m_pool; }
    void run(std::function<void()> work) { m_pool.start(std::move(work)); }
    // Blocks until every queued item has run (for shutdown and tests).
    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};

} // namespace orlo
