/*
 * Two jobs share this code: recovering one session's hand-off note, and deciding at launch which
 * sessions need that. reap() checks the index record on the calling thread, then sends recover()
 * to the global thread pool, where the agent run may block. Its result goes back through the event
 * loop to the model's thread, where file() writes it. OrphanSweepLaunch filters candidates, stamps
 * the orphaned ones and passes the rest one at a time to a reap callback, keeping the remaining
 * ids in m_toReap between timer shots.
 */
#include "MemoryReaper.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloCore/Indexing/TranscriptReader.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Memory/HandoffCard.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Memory/ReaperDigest.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloCore/State/CompanionRuns.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "OrloShell/Launch/OrphanSweep.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

namespace orlo {

namespace {

struct Recovered {
    HandoffNote note;
    QString repoPath;
    QString branch;
    AgentID agent = AgentID::claudeCode;
};

// Runs on a pool thread and touches no model, so everything file() needs is carried back in
// Recovered. The first step that yields nothing ends the recovery with nullopt, without saying
// which step it was.
std::optional<Recovered> recover(const QString& sessionId, const QString& transcript, const QString& cwd,
                                 const UtilityAgentService& service)
{
    const std::optional<UtilityAgentPolicy::Choice> choice = UtilityAgentPolicy::sourceBound(transcript);
    if (!choice || !choice->configDir)
        return std::nullopt;
    const std::shared_ptr<TranscriptReader> reader = AgentRegistry::reader(choice->agentId, *choice->configDir);
    // The limits are a tail of 524288 bytes (512 KiB) and 60 events, so a long transcript is
    // represented by its end.
    const std::optional<QString> digest = ReaperDigest::make(transcript, *reader, 524288, 60);
    if (!digest)
        return std::nullopt;
    const QString repoPath = ThreadKey::repoPath(cwd);
    UtilityAgentService::Request request;
    request.task = UtilityAgentPolicy::Task::memoryRecovery;
    request.choice = *choice;
    request.prompt = ReaperPrompt::make(*digest);
    // The run works in the repository folder itself and sets no receipt path, which is why the
    // note is extracted from standard output below.
    request.currentDirectory = repoPath;
    request.companionSessionId = CompanionRuns::shared().claim();
    const UtilityAgentService::Outcome outcome = service.run(request);
    const auto* result = std::get_if<HeadlessAgent::Result>(&outcome);
    if (!result)
        return std::nullopt;
    const std::optional<HandoffNote> note = HandoffCapture::extract(result->stdout);
    if (!note)
        return std::nullopt;
    Q_UNUSED(sessionId);
    // A repository with no current branch to report is filed under "main".
    return Recovered{*note, repoPath, WorktreeManager::currentBranch(repoPath).value_or(QStringLiteral("main")),
                     choice->agentId};
}

// Must run on the model's thread. The next step and the card are separate writes, and the results
// of both are discarded.
bool file(const Recovered& recovered, const QString& sessionId, IntentModel& model)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The sparse fallback means the agent found no real next step. Then no next-step record is
    // written and the card's next field is cleared, but the card itself is still captured.
    const bool sparse = text::trimmedWhitespaceAndNewlines(recovered.note.next) == ReaperPrompt::sparseFallback();
    if (!sparse) {
        ThreadNextRecord next;
        next.repoPath = recovered.repoPath;
        next.branch = recovered.branch;
        next.status = recovered.note.status;
        next.next = recovered.note.next;
        next.author = QString::fromUtf16(ThreadAuthor::orlo);
        next.sourceSessionId = sessionId;
        next.createdAt = now;
        (void)model.store()->recordNext(next);
    }
    if (model.memoryCards) {
        MemoryCard card = HandoffCard::fromNote(
            recovered.note, {sessionId, recovered.repoPath, recovered.branch,
                             HandoffCard::agentLabel(recovered.agent == AgentID::codex), QStringLiteral("orlo-reaper"),
                             std::nullopt, now});
        if (sparse)
            card.next.reset();
        (void)model.memoryCards->capture(card);
    }
    // Reloading comes after both writes so that the model can pick them up together.
    model.reload();
    return true;
}

} // namespace

void MemoryReaper::reap(const QString& sessionId, std::shared_ptr<SessionIndex> index, QPointer<IntentModel> intentModel,
                        UtilityAgentService service, std::function<void(bool)> done)
{
    // Calling an empty std::function throws, so the optional callback is wrapped once here and
    // used through finish everywhere below.
    const auto finish = [done](bool filed) {
        if (done)
            done(filed);
    };
    // The index must not be null. The tests below run left to right, so each dereference is
    // guarded by the one before it. A refusal calls finish before reap() returns.
    Result<std::optional<SessionRecord>> record = index->session(sessionId, QDateTime::currentDateTimeUtc());
    if (!record || !*record || !(*record)->sourcePath || !(*record)->cwd
        || !QFileInfo((*record)->sourcePath.value()).isFile()) {
        finish(false);
        return;
    }
    // Plain copies go to the worker, which therefore needs neither the record nor the index.
    const QString transcript = *(*record)->sourcePath;
    const QString cwd = *(*record)->cwd;
    QThreadPool::globalInstance()->start([sessionId, transcript, cwd, service = std::move(service), intentModel,
                                          finish]() {
        std::optional<Recovered> recovered = recover(sessionId, transcript, cwd, service);
        QObject* target = intentModel.data();
        if (!target)
            return;
        // The model serves as context object: the functor runs on its thread, and Qt drops the
        // queued call if the model is destroyed first. A failed recovery is also reported from
        // there, as false.
        QMetaObject::invokeMethod(
            target,
            [intentModel, recovered = std::move(recovered), sessionId, finish] {
                if (!intentModel || !recovered) {
                    finish(false);
                    return;
                }
                finish(file(*recovered, sessionId, *intentModel));
            },
            Qt::QueuedConnection);
    });
}

OrphanSweepLaunch::OrphanSweepLaunch(Services services, int spacingMs, Clock clock, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_spacingMs(spacingMs), m_clock(std::move(clock))
{
}

// candidates, runningIds, stamp and reap must be set whenever they are reached; only
// panelSessionIds may be left empty, which counts as no panel sessions.
void OrphanSweepLaunch::run()
{
    if (m_hasRun)
        return;
    // Set before any callback runs, so a callback that calls run() again returns at once.
    m_hasRun = true;
    const QSet<QString> panelSessions = m_services.panelSessionIds ? m_services.panelSessionIds() : QSet<QString>{};
    QList<SessionRecord> own;
    for (const SessionRecord& record : m_services.candidates()) {
        // A record with an end cause is kept whatever its id; one without is kept only if a panel
        // is bound to it.
        if (record.endCause || panelSessions.contains(record.id))
            own.append(record);
    }
    const OrphanSweep::Plan plan =
        OrphanSweep::plan(own, m_services.runningIds(), m_services.latestCardAt,
                          m_services.lastUserTurnAt, m_services.isCompanion, m_clock.now());
    // All stamps are made before the first reap starts.
    for (const QString& id : plan.markOrphaned)
        m_services.stamp(id);
    m_toReap = plan.reap;
    if (m_toReap.isEmpty())
        return;
    // The first reap happens inside run(). With three ids and 5000 ms spacing, the others follow
    // at about 5 and 10 seconds.
    m_services.reap(m_toReap.takeFirst());
    if (!m_toReap.isEmpty())
        QTimer::singleShot(m_spacingMs, this, &OrphanSweepLaunch::reapNext);
}

// Takes one id per shot and arms the next timer only while ids remain, so the chain ends by
// itself. The timers use this object as context, so destroying it stops the remaining reaps.
void OrphanSweepLaunch::reapNext()
{
    if (m_toReap.isEmpty())
        return;
    m_services.reap(m_toReap.takeFirst());
    if (!m_toReap.isEmpty())
        QTimer::singleShot(m_spacingMs, this, &OrphanSweepLaunch::reapNext);
}

} // namespace orlo
