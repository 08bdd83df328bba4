/*
 * Turns a parsed tool call into an answer for the panel that made it. The token is resolved to a
 * panel and its project, then the call's type picks a handler, which either returns a result at
 * once or keeps the callback and answers when a hook reports back. Next-list proposals go to a
 * hook and are answered straight away, without waiting for the user's decision. Deferred replies
 * hold the service by weak pointer, since it can be destroyed while a listing, capture or
 * retrieval is still running.
 */
#include "PanelToolService.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloCore/Models/ThreadNextHeadline.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "OrloShell/Workspace/NextListDocument.h"

namespace orlo {

namespace {

namespace calls = PanelToolCalls;

// Merges several lambdas into one callable, so that std::visit picks the overload matching the
// call's type. Without the using declaration, operator() inherited from several bases would be
// ambiguous.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// Decodes as UTF-8 because some of the messages contain an em dash, which takes more than one byte
// there; reading them as Latin-1 would garble it.
PanelToolResult failed(const char* text) { return PanelToolResult::failed(QString::fromUtf8(text)); }

const char noLongerRunning[] = "Orlo is no longer running.";
const char noProject[] = "This panel's project no longer exists.";
const char cannotReadNext[] = "This Orlo build cannot read the Next list.";
const char cannotSearchMemory[] = "This Orlo build cannot search memory.";

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

PanelToolService::Services PanelToolService::Services::defaults()
{
    Services services;
    services.listWorktrees = [](const QString& projectPath) { return WorktreeManager::list(projectPath); };
    return services;
}

// The controller is not owned. m_controller is a QPointer, so it turns null when the controller is
// destroyed, and perform tests it on each call.
PanelToolService::PanelToolService(PanelToolController* controller, QString briefRoot, Services services, QObject* parent)
    : QObject(parent), m_controller(controller), m_briefRoot(std::move(briefRoot)), m_services(std::move(services))
{
}

// Refuses in a fixed order: controller gone, token unknown, panel without a project. Handlers rely
// on that order and use m_controller without testing it while they run synchronously; code that
// resumes later has to test it again.
void PanelToolService::perform(const PanelToolCall& call, const QString& token, Done done)
{
    // Wraps a bare result in an outcome with nothing to do afterwards. It refers to the done
    // parameter rather than owning it, so it must not outlive this function.
    auto answer = [&done](PanelToolResult result) { done({std::move(result), {}}); };
    if (!m_controller)
        return answer(failed(noLongerRunning));
    const std::optional<QString> panelId = m_controller->agentPanelId(token);
    if (!panelId)
        return answer(failed("This token does not name a live Orlo agent panel."));
    const std::optional<QString> projectId = m_controller->projectId(*panelId);
    if (!projectId)
        return answer(failed(noProject));
    const Caller caller{*panelId, *projectId};

    // The chosen lambda runs before std::visit returns, so capturing by reference is enough. Each
    // branch uses done once, through answer or by moving it into a handler; doing both would
    // invoke a moved-from function. ReadInbox bypasses answer because it returns a whole outcome,
    // whose afterAnswer would otherwise be lost. A handler that waits must copy what it needs from
    // call, which is only a reference.
    std::visit(Overloaded{
                   [&](const calls::List&) { list(caller, std::move(done)); },
                   [&](const calls::OpenBrowser& c) { answer(openBrowser(c, caller)); },
                   [&](const calls::OpenShell& c) { answer(openShell(c, caller)); },
                   [&](const calls::OpenAgent& c) { answer(openAgent(c, caller)); },
                   [&](const calls::PanelContext& c) { panelContext(c, caller, std::move(done)); },
                   [&](const calls::AddNext& c) { answer(addNext(c, caller)); },
                   [&](const calls::ListNext&) { listNext(caller, std::move(done)); },
                   [&](const calls::RemoveNext& c) { removeNext(c, caller, std::move(done)); },
                   [&](const calls::CaptureMemory& c) { captureMemory(c, caller, std::move(done)); },
                   [&](const calls::DeclineMemory&) { answer(declineMemory(caller)); },
                   [&](const calls::SearchMemory& c) { searchMemory(c, caller, std::move(done)); },
                   [&](const calls::ReadMemory& c) { readMemory(c, caller, std::move(done)); },
                   [&](const calls::SearchNotes& c) { answer(searchNotes(c, caller)); },
                   [&](const calls::ReadNote& c) { answer(readNote(c, caller)); },
                   [&](const calls::ReadProjectContext&) { answer(readProjectContext(caller)); },
                   [&](const calls::SaveProjectContext& c) { answer(saveProjectContext(c, caller)); },
                   [&](const calls::SendMessage& c) { answer(sendMessage(c, caller)); },
                   [&](const calls::ReadInbox&) { done(readInbox(caller)); },
               },
               call);
}

// A missing panel and an empty working directory both give none, which the memory tools turn into
// a refusal because their requests carry the caller's repository.
std::optional<QString> PanelToolService::repoPath(const QString& panelId, const PanelToolController& controller)
{
    const std::optional<Panel> panel = controller.panel(panelId);
    if (!panel || panel->cwd.isEmpty())
        return std::nullopt;
    return ThreadKey::repoPath(panel->cwd);
}

QString PanelToolService::notToldWhetherAccepted()
{
    return QString::fromUtf8("You will not be told whether they accepted \u2014 carry on with your own work.");
}

// The returned pointer leads into the given list, so it is valid only while that list lives
// unchanged; null means no peer has the id.
const MessagePeer* PanelToolService::peerWithId(const QList<MessagePeer>& peers, const QString& id)
{
    const auto it = std::find_if(peers.begin(), peers.end(), [&](const MessagePeer& peer) { return peer.id == id; });
    return it == peers.end() ? nullptr : &*it;
}

// None covers both an ordinary project and one that has disappeared, so callers cannot tell the
// two apart.
std::optional<QString> PanelToolService::callerWorkstream(const Caller& caller) const
{
    const std::optional<Project> project = m_controller->project(caller.projectId);
    return project && project->isWorkstream() ? std::optional(project->id) : std::nullopt;
}

// None when the panel is gone or has no session yet. addNext passes that on as it is, while
// captureMemory refuses.
std::optional<QString> PanelToolService::callerSession(const Caller& caller) const
{
    const std::optional<Panel> panel = m_controller->panel(caller.panelId);
    return panel ? panel->sessionId : std::nullopt;
}

// Nothing is stored here: the hook receives a proposal, and the reply says only that the user was
// asked. The caller's workstream and session go along when there are any.
PanelToolResult PanelToolService::addNext(const calls::AddNext& call, const Caller& caller)
{
    const auto& propose = m_controller->hooks().onNextProposed;
    if (!propose)
        return failed("This Orlo build cannot add a Next item.");
    const QString title = text::trimmedWhitespaceAndNewlines(call.title);
    if (title.isEmpty())
        return failed("`title` is empty \u2014 it is the thing to do, so write it yourself.");
    // Content made up of blanks counts as absent, so the proposal carries either real text or
    // none, not an empty string.
    std::optional<QString> content;
    if (call.content) {
        const QString trimmed = text::trimmedWhitespaceAndNewlines(*call.content);
        if (!trimmed.isEmpty())
            content = trimmed;
    }
    propose(NextProposal{caller.panelId, caller.projectId, title, content, callerWorkstream(caller), callerSession(caller)});
    return PanelToolResult::ok(QStringLiteral("Asked the user to add ") + quoted(title)
                               + QStringLiteral(" to their Next list. They can edit both parts ")
                               + QStringLiteral("before it is saved, and nothing is written until they do. ") + notToldWhetherAccepted());
}

// Shared front half of listNext and removeNext. It either answers through done itself or passes
// done on to use, which must then answer; the two paths exclude each other, so one reply results.
void PanelToolService::scopedNextItems(const Caller& caller, Done done, std::function<void(QList<QueueItem>, Done)> use)
{
    const auto& listing = m_controller->hooks().performNextListing;
    if (!listing)
        return done({failed(cannotReadNext), {}});
    const std::optional<Project> project = m_controller->project(caller.projectId);
    if (!project)
        return done({failed(noProject), {}});
    // The listing may report back after the service is destroyed, so self is tested before any
    // member is touched. The controller is tested separately because it can go away on its own.
    QPointer<PanelToolService> self(this);
    // The project is copied, so items are scoped by the project as it was when the listing began.
    // The lambda is mutable so that done can be moved out of it; in a const closure std::move
    // would only copy.
    listing([self, project = *project, done = std::move(done), use = std::move(use)](Result<QList<QueueItem>> items) mutable {
        if (!self)
            return;
        if (!self->m_controller)
            return done({failed(noLongerRunning), {}});
        if (!items)
            return done({PanelToolResult::failed(QStringLiteral("Orlo could not read the Next list: ") + items.reason()), {}});
        use(NextListDocument::scoped(*items, project), std::move(done));
    });
}

void PanelToolService::listNext(const Caller& caller, Done done)
{
    scopedNextItems(caller, std::move(done), [caller](QList<QueueItem> items, Done done) {
        done({PanelToolResult::ok(NextListDocument::render(items, caller.panelId)), {}});
    });
}

// The removal hook is tested before the listing starts, so no list is fetched for a request that
// could not be proposed anyway.
void PanelToolService::removeNext(const calls::RemoveNext& call, const Caller& caller, Done done)
{
    const char cannotRetire[] = "This Orlo build cannot retire a Next item.";
    if (!m_controller->hooks().onNextRemovalProposed)
        return done({failed(cannotRetire), {}});
    // Capturing this is enough here because scopedNextItems runs this callback only after finding
    // the service alive. The id and the message array are captured by value, since both originals
    // are gone if the listing answers later.
    scopedNextItems(caller, std::move(done), [this, caller, id = call.id, cannotRetire](QList<QueueItem> items, Done done) {
        // The search covers only items already scoped to the caller's project, so an id belonging
        // to another project is reported the same way as an unknown one.
        const auto item = std::find_if(items.begin(), items.end(), [&](const QueueItem& candidate) { return candidate.id == id; });
        if (item == items.end())
            return done({failed("No open Next item in this project has that id. Call next_list for the ids that do."), {}});
        const QString headline = ThreadNextHeadline::text(item->title, item->text);
        // Looked up again because the hook may have been removed while the listing was pending.
        const auto& propose = m_controller->hooks().onNextRemovalProposed;
        if (!propose)
            return done({failed(cannotRetire), {}});
        propose(NextRemoval{caller.panelId, caller.projectId, item->id, headline});
        done({PanelToolResult::ok(QStringLiteral("Asked the user to retire ") + quoted(headline)
                                  + QStringLiteral(" from their Next list. They confirm ")
                                  + QStringLiteral("before anything changes, and retiring hides the item rather than deleting ")
                                  + QStringLiteral("it. ") + notToldWhetherAccepted()),
              {}});
    });
}

// Checks the hook, then the session, then the title, and files nothing unless all three are there.
// Only the title is trimmed; the other fields reach the hook as the agent gave them.
void PanelToolService::captureMemory(const calls::CaptureMemory& call, const Caller& caller, Done done)
{
    const auto& capture = m_controller->hooks().onMemoryCaptured;
    if (!capture)
        return done({failed("This Orlo build cannot file a memory card."), {}});
    const std::optional<QString> session = callerSession(caller);
    if (!session)
        return done({failed("This panel is not bound to a session yet, so there is nothing to file a card against. "
                            "Try again once you have run a turn."),
                     {}});
    const QString title = text::trimmedWhitespaceAndNewlines(call.title);
    if (title.isEmpty())
        return done({failed("`title` is the card's headline \u2014 there is nothing to file without it."), {}});
    // Answered once the card is written, with what was written.
    QPointer<PanelToolService> self(this);
    // The reply waits for the receipt, so a failed write is reported as a failure instead of being
    // announced as filed. The title is kept in the closure for the wording of that later reply.
    capture(MemoryCheckpoint{caller.panelId, *session, caller.projectId, title, call.objective, call.status, call.next,
                             call.decisions, call.gotchas, call.touched},
            [self, title, done = std::move(done)](Result<MemoryCaptureReceipt> receipt) {
                if (!self)
                    return;
                if (!receipt)
                    return done({PanelToolResult::failed(QStringLiteral("Orlo could not file the memory card: ")
                                                         + receipt.reason()
                                                         + QStringLiteral(". Nothing was saved; call memory_capture again "
                                                                          "once the problem is solved.")),
                                 {}});
                QString text = QStringLiteral("Filed a memory card for this session: ") + quoted(title)
                               + QStringLiteral(". It supersedes this ")
                               + QStringLiteral("thread's previous card, so the next session reads this one. ");
                // Worded from the receipt rather than from the call: an agent that passed a next
                // step is still told nothing was added when the receipt records none.
                if (receipt->recordedNext)
                    text += QStringLiteral("Its next step was added to the user's Next list: ") + quoted(*receipt->recordedNext)
                            + QStringLiteral(".");
                else
                    text += QStringLiteral("Nothing was added ") + QStringLiteral("to the user's Next list.");
                done({PanelToolResult::ok(text), {}});
            });
}

// Needs no session, unlike captureMemory, since the hook is told only which panel declined.
PanelToolResult PanelToolService::declineMemory(const Caller& caller)
{
    const auto& decline = m_controller->hooks().onMemoryDeclined;
    if (!decline)
        return failed("This Orlo build cannot record a handoff.");
    decline(caller.panelId);
    return PanelToolResult::ok(QStringLiteral("Noted: nothing to hand over from this session. No card was written."));
}

// Common end of searchMemory and readMemory. The outcome's text and error flag go to the agent
// unchanged, so the wording of a failed retrieval comes from the hook.
void PanelToolService::retrieveMemory(const MemoryRetrievalRequest& request, Done done)
{
    const auto& retrieve = m_controller->hooks().performMemoryRetrieval;
    if (!retrieve)
        return done({failed(cannotSearchMemory), {}});
    QPointer<PanelToolService> self(this);
    retrieve(request, [self, done = std::move(done)](MemoryRetrievalOutcome outcome) {
        if (self)
            done({PanelToolResult{outcome.text, outcome.isError}, {}});
    });
}

// Sends two repositories: the one the agent named in the call, and the panel's own, derived from
// its working directory. The panel's own is required, so a panel without a directory is refused
// even if the call names a repository.
void PanelToolService::searchMemory(const calls::SearchMemory& call, const Caller& caller, Done done)
{
    const std::optional<QString> repo = repoPath(caller.panelId, *m_controller);
    if (!repo)
        return done({failed("This panel has no working directory, so there is no history to search against."), {}});
    retrieveMemory({MemoryRetrievalRequest::Search{call.query, call.limit, call.repo, *repo, callerWorkstream(caller)}}, std::move(done));
}

// Sends the panel's repository and workstream along with the session id, so the hook knows who is
// asking as well as which session is wanted.
void PanelToolService::readMemory(const calls::ReadMemory& call, const Caller& caller, Done done)
{
    const std::optional<QString> repo = repoPath(caller.panelId, *m_controller);
    if (!repo)
        return done({failed("This panel has no working directory, so there is no history to read from."), {}});
    retrieveMemory({MemoryRetrievalRequest::Read{call.sessionId, *repo, callerWorkstream(caller)}}, std::move(done));
}

} // namespace orlo
