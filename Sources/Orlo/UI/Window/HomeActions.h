#pragma once

#include "OrloCore/Intent/MemoryCardRecord.h"

#include <QString>

#include <optional>

namespace orlo {

class WindowSceneModel;

// What the home screen's rows do to the intent store, the memory cards and
// the window. Each write stamps the current time, drops a store error and
// reloads the model it changed.
namespace HomeActions {

void dismissThread(WindowSceneModel& window, const QString& repoPath, const QString& branch,
                   const std::optional<QString>& workstreamId);
// A parked row's id is "q" and a queue item's id, or "t" and a tangent's id.
void dismissParked(WindowSceneModel& window, const QString& rowId);
void restoreParked(WindowSceneModel& window, const QString& queueItemId);
void captureQueue(WindowSceneModel& window, const std::optional<QString>& title, const QString& text,
                  const QString& repoPath, const std::optional<QString>& workstreamId);
void captureNext(WindowSceneModel& window, const QString& text, const QString& repoPath, const QString& branch,
                 const std::optional<QString>& workstreamId);
// Records the batch at the commit as skipped, then reloads the reviews.
void skipReview(WindowSceneModel& window, const QString& repoPath, const QString& branch, const QString& sha);
void deleteCard(WindowSceneModel& window, const MemoryCardRecord& card);
// The text an agent is started with to resume a card's thread.
QString resumePrompt(const MemoryCardRecord& card, const std::optional<QString>& cardMarkdown);
// Wakes the active space's panel of the card's session when it can resume;
// otherwise starts a new agent in the card's project (the worktree sheet
// first while an agent works in the repository's own folder). Nothing for a
// repository no project holds.
void resumeCard(WindowSceneModel& window, const MemoryCardRecord& card);
// Opens the newest card's session as a transcript page of the project.
void openCardTranscript(WindowSceneModel& window, const QString& sessionId, const std::optional<QString>& projectId);

} // namespace HomeActions

} // namespace orlo
