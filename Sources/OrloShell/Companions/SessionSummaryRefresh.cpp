/*
 * Rebuilds the memory card of a finished session by having the agent that wrote the transcript
 * summarise a digest of it. run() first checks the record, transcript, agent, branch and digest,
 * each with its own failure text, and only then creates a folder and starts the agent. The reply
 * is read as a hand-off note and returned as a card; storing it is left to the caller. File
 * checks, branch lookup, digest and time go through replaceable functions, which standard() fills
 * with the real ones.
 */
#include "SessionSummaryRefresh.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Indexing/HandoffCapture.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloCore/Indexing/TranscriptReader.h"
#include "OrloCore/Memory/HandoffCard.h"
#include "OrloCore/Memory/ReaperDigest.h"
#include "OrloCore/State/CompanionRuns.h"
#include "OrloShell/Companions/PrivateRunFolder.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QFileInfo>

namespace orlo {

SessionSummaryRefreshRunner SessionSummaryRefreshRunner::standard()
{
    SessionSummaryRefreshRunner runner;
    runner.temporaryDirectory = PrivateRunFolder::defaultBase;
    runner.fileExists = [](const QString& path) { return QFileInfo::exists(path); };
    runner.currentBranch = [](const QString& directory) { return WorktreeManager::currentBranch(directory); };
    // The reader is chosen by the agent and configuration folder that run() derived from the
    // transcript path, so the format matches the transcript's writer.
    runner.digest = [](const QString& transcriptPath, AgentID agent, const QString& configDir) {
        const std::shared_ptr<TranscriptReader> reader = AgentRegistry::reader(agent, configDir);
        return ReaperDigest::make(transcriptPath, *reader, ReaperDigest::defaultTailBytes,
                                  ReaperDigest::defaultMaxEvents);
    };
    runner.now = [] { return QDateTime::currentDateTimeUtc(); };
    return runner;
}

// Called when no note was obtained, which includes runs that finished normally but whose reply
// held none. In that case the agent's first meaningful line is shown.
QString SessionSummaryRefreshRunner::failureText(const UtilityAgentService::Outcome& outcome)
{
    if (const auto* failure = std::get_if<UtilityAgentService::Failure>(&outcome)) {
        if (std::holds_alternative<UtilityAgentService::AgentUnavailable>(*failure))
            return agentUnavailable;
        if (std::holds_alternative<UtilityAgentService::InvalidInvocation>(*failure))
            return couldNotStart;
        const QString& reason = std::get<UtilityAgentService::LaunchFailed>(*failure).reason;
        // An empty launch reason would leave the user with a blank message, so the general text
        // replaces it.
        return reason.isEmpty() ? unreadableReply : reason;
    }
    return std::get<HeadlessAgent::Result>(outcome).firstMeaningfulLine().value_or(unreadableReply);
}

SessionSummaryRefreshResult SessionSummaryRefreshRunner::run(const SessionSummaryRefreshInput& input) const
{
    const auto failed = [](const QString& text) { return SessionSummaryRefreshResult{SessionSummaryRefreshResult::Failed{text}}; };
    // Unset now, fileExists and temporaryDirectory fall back to real implementations. Unset
    // currentBranch or digest do not: they end in noBranch (unless an existing card supplies the
    // branch) or noMessages.
    const auto clock = now ? now : [] { return QDateTime::currentDateTimeUtc(); };
    if (!input.index)
        return failed(unreadableSession);
    const Result<std::optional<SessionRecord>> looked = input.index->session(input.sessionId, clock());
    // A failed lookup and a successful lookup that finds no session are told apart, with different
    // messages.
    if (!looked)
        return failed(unreadableSession);
    if (!*looked)
        return failed(unknownSession);
    const SessionRecord& record = **looked;
    // A live session is refused before its transcript is examined.
    if (record.isLive)
        return failed(stillActive);
    const auto exists = fileExists ? fileExists : [](const QString& path) { return QFileInfo::exists(path); };
    if (!record.sourcePath || !exists(*record.sourcePath))
        return failed(noTranscript);
    if (!record.cwd)
        return failed(noWorkingDirectory);
    const std::optional<UtilityAgentPolicy::Choice> choice = UtilityAgentPolicy::sourceBound(*record.sourcePath);
    if (!choice || !choice->configDir)
        return failed(unknownAgent);

    QString repoPath;
    QString branch;
    // A card of this same session keeps its repository and branch, so a refresh does not move it.
    // If it was filed under "feature" and the folder is now on "main", the new card still says
    // "feature". A card of another session is ignored.
    if (input.existingCard && input.existingCard->sessionId == input.sessionId) {
        repoPath = input.existingCard->repoPath;
        branch = input.existingCard->branch;
    } else {
        repoPath = ThreadKey::repoPath(*record.cwd);
        const std::optional<QString> current = currentBranch ? currentBranch(*record.cwd) : std::nullopt;
        // There is no default branch here: without a known one the refresh stops before any agent
        // run.
        if (!current)
            return failed(noBranch);
        branch = *current;
    }

    const std::optional<QString> digestText = digest ? digest(*record.sourcePath, choice->agentId, *choice->configDir)
                                                     : std::nullopt;
    if (!digestText || text::trimmedWhitespaceAndNewlines(*digestText).isEmpty())
        return failed(noMessages);

    // Made after all checks on the input, so a refused refresh leaves no folder behind. It lives
    // until run() returns, on failure paths too, which keeps the receipt readable below.
    const std::optional<PrivateRunFolder> folder =
        PrivateRunFolder::make(temporaryDirectory ? temporaryDirectory() : PrivateRunFolder::defaultBase(),
                               QStringLiteral("orlo-summary-refresh"));
    if (!folder)
        return failed(noWorkspace);
    const QString receiptPath = folder->path() + QStringLiteral("/summary.md");

    UtilityAgentService::Request request;
    request.task = UtilityAgentPolicy::Task::memoryRefresh;
    request.choice = *choice;
    request.prompt = ReaperPrompt::make(*digestText);
    request.currentDirectory = folder->path();
    request.companionSessionId = CompanionRuns::shared().claim();
    request.receiptPath = receiptPath;
    const UtilityAgentService::Outcome outcome = service.run(request);
    const std::optional<QString> reply = UtilityAgentService::receipt(outcome, choice->agentId, receiptPath);
    service.removeEmptyRunRecord(request);
    // Having a reply is not enough: it may contain no hand-off, or an outcome without a note. Both
    // end in failureText().
    const std::optional<HandoffOutcome> handoff = reply ? HandoffCapture::outcome(*reply) : std::nullopt;
    const HandoffNote* note = handoff ? handoff->noteIfAny() : nullptr;
    if (!note)
        return failed(failureText(outcome));

    // The clock is read again here, so the card carries the time after the agent run, not the time
    // of the lookup.
    MemoryCard card = HandoffCard::fromNote(*note, {input.sessionId, repoPath, branch,
                                                    rawValue(choice->agentId), QStringLiteral("orlo-refresh"),
                                                    std::nullopt, clock()});
    return {card};
}

} // namespace orlo
