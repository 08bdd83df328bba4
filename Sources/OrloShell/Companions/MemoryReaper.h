#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Indexing/SessionRecord.h"
#include "OrloShell/Companions/UtilityAgentService.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

namespace orlo {

class IntentModel;
class SessionIndex;

// Recovers the hand-off of a session that ended without one: a headless run
// of the agent and account that wrote the transcript reads its tail and
// prints the block the session should have written, which is filed as a
// memory card and, unless it names only the sparse fallback, as a next step
// (author "orlo"). The run gets no tools: the transcript is untrusted text.
namespace MemoryReaper {

// Starts the recovery and returns at once; the run goes on in the background
// and files its result on the main thread when the model still exists.
// Nothing happens for a session the index does not know or whose transcript
// or working directory is missing. done (optional, main thread) is told
// whether anything was filed.
void reap(const QString& sessionId, std::shared_ptr<SessionIndex> index, QPointer<IntentModel> intentModel,
          UtilityAgentService service = UtilityAgentService::standard(), std::function<void(bool filed)> done = {});

} // namespace MemoryReaper

// The launch sweep over the sessions of earlier runs still owed a note:
// stamps the orphaned ones and reaps the few worth it, one every `spacing`.
// Only sessions the application ran count: those its panels are bound to and
// those whose end it recorded. A session the user ran in a terminal of their
// own is none of its business, and the application's own companion runs are
// never reaped. Runs once.
class OrphanSweepLaunch : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::function<QList<SessionRecord>()> candidates;
        // The sessions the workspace's panels are bound to.
        std::function<QSet<QString>()> panelSessionIds;
        std::function<QSet<QString>()> runningIds;
        std::function<std::optional<QDateTime>(const QString&)> latestCardAt;
        std::function<std::optional<QDateTime>(const QString&)> lastUserTurnAt;
        std::function<bool(const QString&)> isCompanion;
        std::function<void(const QString&)> stamp;
        std::function<void(const QString&)> reap;
    };

    OrphanSweepLaunch(Services services, int spacingMs = 5000, Clock clock = Clock::system(), QObject* parent = nullptr);

    // Only the first call does anything; the reaps after the first follow on
    // the event loop.
    void run();
    bool hasRun() const { return m_hasRun; }

private:
    void reapNext();

    Services m_services;
    int m_spacingMs;
    Clock m_clock;
    bool m_hasRun = false;
    QStringList m_toReap;
};

} // namespace orlo
