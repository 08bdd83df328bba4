// The tools over messages between agent panels (panel_send, panel_inbox), the
// project's notes (notes_search, notes_read) and the instructions held for a
// project (project_read_context, project_save_context).

#include "PanelToolService.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Messages/PanelMessageAddressing.h"
#include "OrloCore/Messages/PanelMessageStore.h"
#include "OrloCore/Messages/PanelMessageText.h"
#include "OrloCore/Notes/ProjectNotes.h"
#include "OrloCore/Notes/ProjectNotesToolText.h"
#include "OrloShell/Workspace/ProjectContextDocument.h"
#include "OrloShell/Workspace/WorkstreamBrief.h"

#include <QStringDecoder>


namespace orlo {

namespace {

namespace calls = PanelToolCalls;

const char messagingUnavailable[] = "Panel messaging is not available in this Orlo.";
const char storeUnreadable[] = "Orlo could not read its message store: ";

// Shared by two failures in sendMessage: a caller that is not among the peers and a recipient that
// cannot be resolved. Both get the same words, so the answer does not say which of the two
// happened.
QString refusal() { return QString::fromUtf16(PanelMessageAddressing::refusal); }


// The brief's bytes decode as UTF-8 and hold more than white space.
bool holdsBrief(const std::optional<QByteArray>& bytes)
{
    // No bytes at all counts as no brief, the same as a blank one.
    if (!bytes)
        return false;
    // Stateless makes a sequence cut off at the end of the bytes an error instead of holding it
    // back for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError() says something only after
    // it.
    const QString text = decoder.decode(*bytes);
    return !decoder.hasError() && !text::trimmedWhitespaceAndNewlines(text).isEmpty();
}

} // namespace

// The title shown for a panel: the custom one, trimmed, when anything is left of it. A custom
// title of three spaces falls back to the panel's own title.
QString PanelToolService::displayTitle(const Panel& panel)
{
    if (panel.customTitle) {
        const QString custom = text::trimmedWhitespace(*panel.customTitle);
        if (!custom.isEmpty())
            return custom;
    }
    return panel.title;
}

// Checks run from the general to the particular (store, caller, recipient, body, replied-to
// message), and nothing is stored until the last has passed. The hooks run only after the store
// has taken the message.
PanelToolResult PanelToolService::sendMessage(const calls::SendMessage& call, const Caller& caller)
{
    const PanelToolHooks& hooks = m_controller->hooks();
    if (!hooks.panelMessageStore)
        return PanelToolResult::failed(QString::fromUtf8(messagingUnavailable));
    // Kept in a local for the whole call, because callerPeer points at an entry of this list.
    const QList<MessagePeer> peers = m_controller->messagePeers();
    const MessagePeer* callerPeer = peerWithId(peers, caller.panelId);
    if (!callerPeer)
        return PanelToolResult::failed(refusal());
    const std::optional<MessagePeer> recipient = PanelMessageAddressing::recipient(call.to, *callerPeer, peers);
    if (!recipient)
        return PanelToolResult::failed(refusal());
    if (const std::optional<QString> problem = PanelMessageAddressing::bodyProblem(call.body))
        return PanelToolResult::failed(*problem);
    PanelMessageStore& store = *hooks.panelMessageStore;
    if (call.inReplyTo) {
        // Two layers to tell apart: the Result fails when the store cannot be read, while a
        // successful Result may still hold no message.
        const Result<std::optional<PanelMessage>> original = store.message(*call.inReplyTo);
        if (!original)
            return PanelToolResult::failed(QString::fromUtf8(storeUnreadable) + original.reason());
        // A reply is accepted only from the panel that received the original. Replying to a
        // message one has sent oneself is refused, with the same words as an id that does not
        // exist.
        if (!*original || (*original)->recipientPanelId != caller.panelId)
            return PanelToolResult::failed(
                QStringLiteral("No message addressed to you has that id. Call panel_inbox for your messages."));
    }

    PanelMessageDraft draft;
    draft.kind = PanelMessage::Kind::agent;
    draft.senderPanelId = caller.panelId;
    // The session and title are extras: when the panel cannot be found the message still goes out,
    // with these two fields left as the draft made them.
    if (const std::optional<Panel> panel = m_controller->panel(caller.panelId)) {
        draft.senderSessionId = panel->sessionId;
        draft.senderTitle = displayTitle(*panel);
    }
    draft.senderAgent = callerPeer->agent;
    draft.recipientPanelId = recipient->id;
    draft.inReplyTo = call.inReplyTo;
    draft.body = call.body;
    const Result<PanelMessage> posted = store.post(draft, m_services.clock.now());
    if (!posted)
        return PanelToolResult::failed(QStringLiteral("Orlo could not store the message: ") + posted.reason());
    // Told only once the message is stored, so whoever reacts to the hook can already find it
    // there.
    if (hooks.onPanelMessagePosted)
        hooks.onPanelMessagePosted(recipient->id);

    QString answer = QStringLiteral("Message ") + posted->id + QStringLiteral(" queued for panel ") + recipient->id
        + QStringLiteral(". It is delivered asynchronously: ")
        + QStringLiteral("Orlo tells that panel it has mail when the panel is idle; you will not get a reply here.");
    // A held panel changes only the wording of the answer. The message is in the store either way.
    if (hooks.isPanelMessageHeld && hooks.isPanelMessageHeld(recipient->id))
        answer += QStringLiteral(" Orlo has paused waking that panel until the user types in it, so it may not read this soon.");
    return PanelToolResult::ok(answer);
}

// Returns the answer together with a callback that marks the messages read. Reading alone changes
// nothing in the store.
PanelToolOutcome PanelToolService::readInbox(const Caller& caller)
{
    // A shared pointer by value, not a reference: the callback below keeps a copy, so the store
    // outlives this call until the callback is gone.
    const std::shared_ptr<PanelMessageStore> store = m_controller->hooks().panelMessageStore;
    if (!store)
        return {PanelToolResult::failed(QString::fromUtf8(messagingUnavailable)), {}};
    const QList<MessagePeer> peers = m_controller->messagePeers();
    const Result<QList<PanelMessage>> messages = store->unread(caller.panelId);
    if (!messages)
        return {PanelToolResult::failed(QString::fromUtf8(storeUnreadable) + messages.reason()), {}};

    // Keyed by the sender's panel id, so three messages from one panel need one lookup. Messages
    // without a sender panel, and senders no longer among the peers, get no entry; their messages
    // are still in the answer.
    QHash<QString, PanelRelation> relations;
    if (const MessagePeer* callerPeer = peerWithId(peers, caller.panelId)) {
        for (const PanelMessage& message : *messages) {
            if (!message.senderPanelId || relations.contains(*message.senderPanelId))
                continue;
            if (const MessagePeer* sender = peerWithId(peers, *message.senderPanelId))
                relations.insert(*message.senderPanelId, PanelMessageAddressing::relation(*sender, *callerPeer));
        }
    }
    // The ids are fixed here, so a message that arrives between this read and the callback is not
    // marked read unseen.
    QStringList ids;
    for (const PanelMessage& message : *messages)
        ids.append(message.id);

    // The messages are marked read only once the answer has reached the
    // agent's connection: an agent that went away before reads them next time.
    Clock clock = m_services.clock;
    // Captures copies and not the service, since it runs after this function has returned. The
    // time is taken when it runs, not when the answer was made.
    auto markRead = [store, ids, clock](bool written) {
        if (!written)
            return;
        // The answer has already gone out, so a failure can only be logged. The messages then stay
        // unread and come up again at the next call.
        if (const Status marked = store->markRead(ids, clock.now()); !marked)
            log::failure(log::category("panel-tools"), QStringLiteral("marking inbox messages read"), marked.reason());
    };
    return {PanelToolResult::ok(PanelMessageText::inbox(*messages, relations)), markRead};
}

PanelToolResult PanelToolService::searchNotes(const calls::SearchNotes& call, const Caller& caller)
{
    const std::optional<Project> project = m_controller->project(caller.projectId);
    if (!project || project->path.isEmpty())
        return PanelToolResult::failed(QStringLiteral("This panel's project has no folder, so there are no notes to search."));
    // A missing query is passed as an empty string, here and to the text below. The limit is not
    // given to the search; it goes only to the step that writes the results.
    const Result<QList<ProjectNote>> notes = ProjectNotes::search(call.query.value_or(QString()), project->path);
    if (!notes)
        return PanelToolResult::failed(notes.reason());
    return PanelToolResult::ok(ProjectNotesToolText::searchResults(*notes, call.query.value_or(QString()), call.limit));
}

// Handles are not kept anywhere here: each listed note's handle is worked out anew and compared
// exactly. A handle from an earlier search therefore resolves only while a listed note still
// yields it.
PanelToolResult PanelToolService::readNote(const calls::ReadNote& call, const Caller& caller)
{
    const std::optional<Project> project = m_controller->project(caller.projectId);
    if (!project || project->path.isEmpty())
        return PanelToolResult::failed(QStringLiteral("This panel's project has no folder, so there are no notes to read."));
    const Result<QList<ProjectNote>> notes = ProjectNotes::list(project->path);
    if (!notes)
        return PanelToolResult::failed(notes.reason());
    for (const ProjectNote& note : *notes) {
        if (ProjectNotesToolText::handle(note) == call.handle)
            return PanelToolResult::ok(ProjectNotesToolText::fullText(note));
    }
    return PanelToolResult::failed(ProjectNotesToolText::unknownHandle());
}

// Only a workstream has a path. With the root "/briefs" and the id "W1" it is
// "/briefs/W1/CLAUDE.md"; nothing here checks that the file exists.
std::optional<QString> PanelToolService::briefPath(const Project& project) const
{
    if (!project.isWorkstream())
        return std::nullopt;
    return m_briefRoot + QLatin1Char('/') + project.id + QStringLiteral("/CLAUDE.md");
}

PanelToolResult PanelToolService::readProjectContext(const Caller& caller)
{
    const std::optional<Project> project = m_controller->project(caller.projectId);
    if (!project)
        return PanelToolResult::failed(QStringLiteral("This panel's project no longer exists."));
    return PanelToolResult::ok(ProjectContextDocument::render(*project, m_controller->parent(project->id), briefPath(*project)));
}

// Writes no file itself: it checks the brief and hands it to the hook as a proposal for the user
// to decide on.
PanelToolResult PanelToolService::saveProjectContext(const calls::SaveProjectContext& call, const Caller& caller)
{
    const auto& propose = m_controller->hooks().onBriefProposed;
    if (!propose)
        return PanelToolResult::failed(QStringLiteral("This Orlo build cannot propose a brief."));
    const std::optional<Project> project = m_controller->project(caller.projectId);
    // A missing project, one that is not a workstream and a workstream without a parent all end as
    // no parent. Past the next check the project is therefore known to exist and to be a
    // workstream, which the dereferences of project and briefPath() below rely on.
    const std::optional<Project> parent = project && project->isWorkstream() ? m_controller->parent(project->id) : std::nullopt;
    if (!parent)
        return PanelToolResult::failed(
            QStringLiteral("This project has no private brief to save; Orlo only holds one for a workstream."));
    // One proposal at a time: a second one is turned away while the first is open, not queued
    // behind it.
    if (m_controller->hasPendingBriefProposal())
        return PanelToolResult::failed(QStringLiteral(
            "The user is still deciding on an earlier brief proposal. Wait until they have saved or dismissed it, then call "
            "project_read_context to see what is current before proposing again."));
    // Trimmed only for this test. The proposal carries the content as it was given.
    if (text::trimmedWhitespaceAndNewlines(call.content).isEmpty())
        return PanelToolResult::failed(QString::fromUtf8("`content` is empty \u2014 pass the complete brief."));
    // Measured in UTF-8 bytes, not in characters: an em dash is one QChar but three bytes. A brief
    // of exactly the limit still passes.
    if (call.content.toUtf8().size() > ProjectContextDocument::maxInlineBytes)
        return PanelToolResult::failed(QStringLiteral("The brief is too large to propose here; keep it under 256 KB."));
    // A brief file that yields no bytes, is not valid UTF-8 or is blank counts as nothing to
    // replace.
    const bool replaces = holdsBrief(WorkstreamBrief::readFile(*briefPath(*project)));
    propose(BriefProposal{caller.panelId, project->id, project->name, parent->name, call.content, replaces});
    return PanelToolResult::ok(QString::fromUtf8("Asked the user to save a new brief for the workstream \u201C") + project->name
                               + QString::fromUtf8("\u201D. ")
                               + QStringLiteral("They can edit it before it is saved, and nothing is written until they do. ")
                               + QString::fromUtf8("You will not be told whether they accepted \u2014 call project_read_context "
                                                   "later to see what is current."));
}

} // namespace orlo
