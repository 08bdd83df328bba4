#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Intent/MemoryCardRecord.h"
#include "OrloCore/Intent/ThreadBoardRow.h"
#include "Orlo/UI/Home/HomeField.h"
#include "Orlo/UI/Home/HomeLaunchFailure.h"

#include <QString>

#include <optional>

namespace orlo {

class WindowSceneModel;
struct PanelOpenError;

// What the home screen's rows do to the intent store, the memory cards and
// the window. Each write stamps the current time, reloads the model it
// changed and gives the store's failure, worded for the user.
namespace HomeActions {

Status dismissThread(WindowSceneModel& window, const QString& repoPath, const QString& branch,
                   const std::optional<QString>& workstreamId);
// A parked row's id is "q" and a queue item's id, or "t" and a tangent's id.
Status dismissParked(WindowSceneModel& window, const QString& rowId);
Status restoreParked(WindowSceneModel& window, const QString& queueItemId);
Status captureQueue(WindowSceneModel& window, const std::optional<QString>& title, const QString& text,
                  const QString& repoPath, const std::optional<QString>& workstreamId);
Status captureNext(WindowSceneModel& window, const QString& text, const QString& repoPath, const QString& branch,
                 const std::optional<QString>& workstreamId);
// Records the batch at the commit as skipped, then reloads the reviews.
Status skipReview(WindowSceneModel& window, const QString& repoPath, const QString& branch, const QString& sha);
Status deleteCard(WindowSceneModel& window, const MemoryCardRecord& card);
// The text an agent is started with to resume a card's thread.
QString resumePrompt(const MemoryCardRecord& card, const std::optional<QString>& cardMarkdown);
// Wakes the active space's panel of the card's session when it can resume;
// otherwise starts a new agent in the card's project (the worktree sheet
// first while an agent works in the repository's own folder). Nothing for a
// repository no project holds. The failure when the panel did not start.
std::optional<HomeLaunchFailure> resumeCard(WindowSceneModel& window, const MemoryCardRecord& card);
// Opens the newest card's session as a transcript page of the project.
void openCardTranscript(WindowSceneModel& window, const QString& sessionId, const std::optional<QString>& projectId);


// Runs a thread with the agent: a new panel with the thread's prompt, the
// worktree sheet first while an agent works in the repository's own folder,
// or the reason it cannot run. The failure when the panel did not start.
std::optional<HomeLaunchFailure> runThread(WindowSceneModel& window, const ThreadBoardRow& row, AgentID agent);
// Runs an open queue item in a new panel of its project (else of the
// selected one), briefed with its text and told how to retire it, and marks
// it running there. The failure when the panel did not start; nothing is
// marked then.
std::optional<HomeLaunchFailure> runParked(WindowSceneModel& window, const QString& itemId, AgentID agent);
// Removes the thread's worktree and branch, off the main thread.
void retireThread(WindowSceneModel& window, const ThreadBoardRow& row);
void focusPanel(WindowSceneModel& window, const QString& panelId, const QString& projectId);
// Opens the project's note editor on a note drafted from the card.
void keepCardAsNote(WindowSceneModel& window, const MemoryCardRecord& card, const QString& projectId);
// Opens the review page of the row's branch in its project (a pull request
// attached to the review) and shows that project.
void reviewRow(WindowSceneModel& window, const ReviewRow& row, const ProjectBlock& block);
// The failure of a panel that could not be opened, worded for the user.
HomeLaunchFailure launchFailure(const PanelOpenError& error);

} // namespace HomeActions

} // namespace orlo
