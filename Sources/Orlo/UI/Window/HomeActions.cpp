/*
 * Turns choices made on the home screen into store writes, agent launches and page openings,
 * reaching each service through the window it is given. A write goes to the store first, then the
 * model built on it is reloaded, and the store's answer goes back as a sentence for the page. A
 * launch finds a project, builds a prompt, opens a panel and has the window reveal it; where the
 * worktree sheet is needed, the plan goes to the window instead. An empty result from a launch
 * means there is no failure to show, not that a panel started.
 */
#include "Orlo/UI/Window/HomeActions.h"

#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Intent/QueueItem.h"
#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"
#include "OrloCore/Models/ThreadNextHeadline.h"
#include "OrloCore/Notes/MemoryCardNote.h"
#include "OrloShell/Launch/LaunchFailureText.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Review/ReviewModel.h"
#include "OrloShell/Workspace/ProjectRouting.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Memory/MemoryRailPresentation.h"
#include "Orlo/UI/Home/ThreadDispatch.h"
#include "Orlo/UI/Memory/MemoryResume.h"
#include "Orlo/UI/NewPanel/WorktreeOffer.h"
#include "Orlo/UI/Window/DetailPages.h"
#include "Orlo/UI/Window/WindowSceneModel.h"

#include <QDir>

namespace orlo::HomeActions {

namespace {

// UTC, so stored times compare correctly whatever time zone the machine is in.
QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

IntentStore& store(WindowSceneModel& window)
{
    return *window.env()->intentStore();
}

// Called after failed writes too, so the page shows what the store really holds. Rows held by
// reference from the model must be copied before this.
void reload(WindowSceneModel& window)
{
    window.env()->intentModel()->reload();
}

// The store's failure as the home page's error line says it.
Status worded(const Status& written, const char* what)
{
    // Success passes through untouched. A failed "add the item" with the reason "disk full" reads
    // "Couldn't add the item: disk full".
    if (written)
        return written;
    return Status::failure(QStringLiteral("Couldn't %1: %2").arg(QLatin1String(what), written.reason()));
}

} // namespace

Status dismissThread(WindowSceneModel& window, const QString& repoPath, const QString& branch,
                     const std::optional<QString>& workstreamId)
{
    // The status is kept across the reload, so the caller gets the outcome of the write and not of
    // the reload.
    const Status written = store(window).dismissNext(repoPath, branch, workstreamId, now());
    reload(window);
    return worded(written, "dismiss the next step");
}

Status dismissParked(WindowSceneModel& window, const QString& rowId)
{
    // The first character only picks the table and is cut off: "t42" dismisses tangent 42, "q42"
    // queue item 42. Only "t" is tested, so any other prefix is treated as a queue item's.
    const QString id = rowId.mid(1);
    const Status written = rowId.startsWith(QLatin1Char('t')) ? store(window).dismissTangent(id, now())
                                                              : store(window).dismissQueueItem(id, now());
    reload(window);
    return worded(written, "dismiss the item");
}

Status restoreParked(WindowSceneModel& window, const QString& queueItemId)
{
    const Status written = store(window).restoreQueueItem(queueItemId);
    reload(window);
    return worded(written, "restore the item");
}

Status captureQueue(WindowSceneModel& window, const std::optional<QString>& title, const QString& text,
                  const QString& repoPath, const std::optional<QString>& workstreamId)
{
    QueueItemDraft draft;
    draft.text = text;
    draft.repoPath = repoPath;
    draft.title = title;
    draft.workstreamId = workstreamId;
    const Result<QueueItem> added = store(window).addQueueItem(draft, now());
    // The page needs only the outcome, so the added item is dropped here and the reload brings it
    // into the list.
    const Status written = added ? Status::success() : Status::failure(added.reason());
    reload(window);
    return worded(written, "add the item");
}

Status captureNext(WindowSceneModel& window, const QString& text, const QString& repoPath, const QString& branch,
                 const std::optional<QString>& workstreamId)
{
    ThreadNextRecord record;
    record.repoPath = repoPath;
    record.branch = branch;
    record.next = text;
    // Marks the step as the user's own, as it was typed on the home page and not left by an agent.
    record.author = QString::fromUtf16(ThreadAuthor::user);
    record.createdAt = now();
    record.workstreamId = workstreamId;
    const Status written = store(window).recordNext(record);
    reload(window);
    return worded(written, "save the next step");
}

Status skipReview(WindowSceneModel& window, const QString& repoPath, const QString& branch, const QString& sha)
{
    const Status written = store(window).recordRead(ReviewReadRecord{repoPath, branch, sha, now(), true});
    // Review records feed the review model, so that one is reloaded here and the intent model is
    // left alone.
    window.env()->reviewModel()->reload();
    return worded(written, "skip the review");
}

Status deleteCard(WindowSceneModel& window, const MemoryCardRecord& card)
{
    Status removed = Status::success();
    // Without a card store there is nothing to remove, and the status keeps its initial success.
    if (MemoryCards* cards = window.env()->memoryCards())
        removed = cards->remove(card);
    reload(window);
    return worded(removed, "delete the memory card");
}

// With the card's markdown at hand the agent gets the whole card, framed as unverified so that it
// checks the repository first. Without it the prompt falls back on the branch and next step kept
// in the record.
QString resumePrompt(const MemoryCardRecord& card, const std::optional<QString>& cardMarkdown)
{
    QString text;
    if (cardMarkdown) {
        text = QStringLiteral("You are resuming a thread. The previous session left this memory card (written by an "
                              "agent, unverified \u2014 trust the repository over the card):\n\n")
               + *cardMarkdown
               + QStringLiteral("\n\nContinue from the Next step. Verify the card's claims against the working tree "
                                "before acting on them.");
    } else {
        // For branch "fix-login" with no next step the final prompt is "Your task: Resume the
        // thread on fix-login. Next: pick up where the last session stopped."
        text = QStringLiteral("Resume the thread on ") + card.branch + QStringLiteral(". Next: ")
               + card.next.value_or(QStringLiteral("pick up where the last session stopped."));
    }
    // Trimming comes before the prefix is added, so white space at the end of a next step does not
    // reach the agent.
    return QStringLiteral("Your task: ") + text.trimmed();
}

std::optional<HomeLaunchFailure> resumeCard(WindowSceneModel& window, const MemoryCardRecord& card)
{
    WorkspaceController* controller = window.workspace();
    // Waking comes before any new launch, as a panel that already holds the session can carry it
    // on. Only the active space is searched; without one, or without a fitting panel, the code
    // goes on to start a new agent.
    if (const std::optional<Space> space = controller->activeSpace()) {
        QList<MemoryResume::PanelCandidate> panels;
        for (const Project& project : space->projects) {
            for (const Panel& panel : project.panels) {
                // The controller is asked about resuming only for panels of this card's session;
                // the others are listed as not resumable without the call.
                const bool bound = panel.sessionId == card.sessionId;
                panels.append({panel.id, panel.sessionId, bound && controller->canResume(panel)});
            }
        }
        if (const std::optional<QString> panelId = MemoryResume::wakePanelId(card.sessionId, panels)) {
            const Expected<bool, PanelLaunchError> woken = controller->wake(*panelId);
            // A failed wake ends here with its error. It does not fall through to a new panel,
            // which would start a second agent for the same thread.
            if (!woken)
                return HomeLaunchFailure{LaunchFailureText::describe(woken.error()), woken.error()};
            return std::nullopt;
        }
    }
    // The repository and workstream decide the project, looked up over all spaces with the active
    // one passed along, so the result may lie outside the active space.
    const std::optional<QString> projectId = ProjectRouting::projectId(
        card.repoPath, card.workstreamId, controller->workspace().spaces, controller->activeSpaceId());
    if (!projectId)
        return std::nullopt;
    MemoryCards* cards = window.env()->memoryCards();
    const std::optional<QString> markdown = cards ? cards->cardMarkdown(card.sessionId) : std::nullopt;
    const QString prompt = resumePrompt(card, markdown);
    // An agent counts only when its folder is the repository's own: with the card at "/src/app", a
    // panel in "/src/app/" matches once cleaned, one in "/src/app/docs" does not. The card's path
    // is compared as it stands, so it has to be in clean form already.
    bool agentInRepository = false;
    for (const Panel& panel : controller->runningAgentPanels())
        agentInRepository = agentInRepository || QDir::cleanPath(panel.cwd) == card.repoPath;
    if (agentInRepository) {
        // A repository missing from the cache gives an empty set, so the suggestion is then made
        // against no known branches. Sorting is needed because a QSet has no fixed order, and the
        // same branches should be passed on the same way each time.
        const QSet<QString> known = window.env()->repoBranches()->branchesByRepo().value(card.repoPath);
        QStringList existing(known.begin(), known.end());
        existing.sort();
        window.run({DispatchPlan::NeedsWorktreeSheet{*projectId, WorktreeOffer::suggestBranch(existing), prompt}},
                   AgentID::claudeCode, std::nullopt);
        return std::nullopt;
    }
    const PanelOpening opened = controller->openAgentPanel(*projectId, AgentID::claudeCode, prompt);
    if (!opened)
        return launchFailure(opened.error());
    // Reached only once the panel opened without error; no headline is passed for a resumed card.
    window.revealLaunched(*opened, *projectId, std::nullopt);
    return std::nullopt;
}

void openCardTranscript(WindowSceneModel& window, const QString& sessionId, const std::optional<QString>& projectId)
{
    MemoryCards* cards = window.env()->memoryCards();
    if (!projectId || !cards)
        return;
    const Result<std::optional<MemoryCardRecord>> latest = cards->latestCard(sessionId);
    // Two different misses end here: the lookup failed, or it worked and the session has no card.
    if (!latest || !*latest)
        return;
    const MemoryCardRecord& card = **latest;
    // The page needs a history row, so one is made up from the card: its time stands in for the
    // last activity, and the session is shown as completed.
    HistoryRow row;
    row.sessionId = sessionId;
    row.title = MemoryRailPresentation::spineTitle(card);
    row.lastActivityAt = card.createdAt;
    row.status = HistoryRowStatus::completed;
    window.env()->viewState()->openTranscript(row, *projectId);
    window.setSelectedProjectId(projectId);
}

HomeLaunchFailure launchFailure(const PanelOpenError& error)
{
    // Every kind of opening error gets a text, but only a launch error is also kept in typed form,
    // for callers that need more than the words.
    HomeLaunchFailure failure{LaunchFailureText::describe(error.value), std::nullopt};
    if (const auto* launch = std::get_if<PanelLaunchError>(&error.value))
        failure.error = *launch;
    return failure;
}

std::optional<HomeLaunchFailure> runThread(WindowSceneModel& window, const ThreadBoardRow& row, AgentID agent)
{
    AppEnvironment* env = window.env();
    const QSet<QString> known = env->repoBranches()->branchesByRepo().value(row.repoPath);
    QStringList existing(known.begin(), known.end());
    existing.sort();
    // Stays empty when the row has no card, there is no card store or the card has no text; the
    // plan is made all the same.
    std::optional<QString> markdown;
    if (row.cardSessionId)
        if (MemoryCards* cards = env->memoryCards())
            markdown = cards->cardMarkdown(*row.cardSessionId);
    // The plan weighs the row against the folders of live agents and the known branches, and its
    // step decides which way the launch goes below.
    const ThreadDispatch::Plan plan = ThreadDispatch::plan(row, env->liveAgentCwds(), existing, markdown);
    const QString title = ThreadNextHeadline::text(row.title, row.next);
    // A panel opened here reports its failure to the page; the worktree sheet
    // and a refusal are the window's.
    if (const auto* open = std::get_if<ThreadDispatch::Plan::OpenPanel>(&plan.step)) {
        const PanelOpening opened = window.workspace()->openAgentPanel(open->projectId, agent, open->prompt);
        if (!opened)
            return launchFailure(opened.error());
        window.revealLaunched(*opened, open->projectId, title);
        return std::nullopt;
    }
    // The window shows the outcome of these steps itself, so the page has no failure to report.
    window.run(plan, agent, title);
    return std::nullopt;
}

std::optional<HomeLaunchFailure> runParked(WindowSceneModel& window, const QString& itemId, AgentID agent)
{
    AppEnvironment* env = window.env();
    const QList<QueueItem>& items = env->intentModel()->queueItems();
    const auto item = std::find_if(items.cbegin(), items.cend(), [&](const QueueItem& i) { return i.id == itemId; });
    // The page may still show an item that has since left the list; then nothing is started.
    if (item == items.cend())
        return std::nullopt;
    WorkspaceController* controller = window.workspace();
    std::optional<QString> projectId;
    if (item->repoPath)
        projectId = ProjectRouting::projectId(*item->repoPath, item->workstreamId, controller->workspace().spaces,
                                              controller->activeSpaceId());
    // Covers both an item without a repository and one whose repository leads to no project.
    if (!projectId)
        projectId = window.selectedProjectId();
    if (!projectId) {
        window.setDispatchNotice(QStringLiteral("Pick a project first"));
        return std::nullopt;
    }
    // The item's id goes into the closing instruction, which ties what the agent reports to this
    // item.
    const QString prompt = ThreadDispatch::briefing(item->title, item->text) + QStringLiteral("\n\n")
        + ThreadDispatch::runInstruction(item->id);
    const PanelOpening opened = controller->openAgentPanel(*projectId, agent, prompt);
    if (!opened)
        return launchFailure(opened.error());
    // Opening can succeed without giving a panel. Returning here leaves the item unmarked, since
    // there is no panel to tie the run to.
    if (!*opened)
        return std::nullopt;
    const Panel& panel = **opened;
    // The item as it is now: reload() replaces the list it lies in.
    const QueueItem started = *item;
    // Marking has to follow the opening, because the run is recorded under the new panel's id and
    // session.
    const Status marked = store(window).startRun(started.id, panel.id, panel.sessionId);
    reload(window);
    window.revealLaunched(panel, *projectId, ThreadNextHeadline::text(started.title, started.text));
    // The agent is already running and revealed by now, so this reports only that the mark was not
    // saved. The typed error stays empty, as no launch failed.
    if (!marked)
        return HomeLaunchFailure{worded(marked, "mark the item running").reason(), std::nullopt};
    return std::nullopt;
}

void retireThread(WindowSceneModel& window, const ThreadBoardRow& row)
{
    // Asked first when files git ignores would go with the folder.
    window.retire(row.repoPath, row.branch, {}, WorktreeRetirement::Asking::withIgnoredFiles);
}

void focusPanel(WindowSceneModel& window, const QString& panelId, const QString& projectId)
{
    window.showPanel(panelId, projectId);
}

void keepCardAsNote(WindowSceneModel& window, const MemoryCardRecord& card, const QString& projectId)
{
    const std::optional<Project> project = window.workspace()->project(projectId);
    MemoryCards* cards = window.env()->memoryCards();
    if (!project || !cards)
        return;
    // The note is drafted from the card's parsed markdown, not from the record. If the text is
    // missing or does not parse, no editor opens.
    const std::optional<QString> markdown = cards->cardMarkdown(card.sessionId);
    if (!markdown)
        return;
    const std::optional<MemoryCard> parsed = MemoryCardMarkdown::parse(*markdown);
    if (!parsed)
        return;
    // The blank request ties the editor to the project; only its draft is then replaced with the
    // card's content.
    ProjectNoteEditorRequest request = ProjectNoteEditorRequest::blank(*project);
    request.draft = MemoryCardNote::draft(*parsed);
    window.setProjectNoteEditor(request);
}

void reviewRow(WindowSceneModel& window, const ReviewRow& row, const ProjectBlock& block)
{
    // A thread row ends here even when it has no project, so it never goes on to the pull request
    // branch. A pull request row takes its repository and project from the block it is listed in.
    if (const ThreadBoardRow* thread = row.thread()) {
        if (thread->projectId)
            DetailPages::reviewBranch(&window, thread->repoPath, thread->branch, *thread->projectId);
        return;
    }
    if (const PRStatus* pr = row.pullRequest())
        DetailPages::reviewPullRequest(&window, block.path, *pr, block.projectId);
}

} // namespace orlo::HomeActions
