/*
 * Builds a prompt from a note draft, runs one agent on it in a temporary folder and turns the
 * reply into a checked proposal. run() drives the sequence: make the folder, run the agent, read
 * the receipt, delete the folder, then parse. parse() is strict and gives no reason for a refusal,
 * so run() derives the user's message from the agent's outcome instead. prompt() and parse()
 * depend on each other: the three keys requested in one are the ones required by the other.
 */
#include "ProjectNoteOrganizer.h"

#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/State/CompanionRuns.h"
#include "OrloShell/Companions/PrivateRunFolder.h"

#include <QJsonArray>

namespace orlo {

// The draft's body is inserted unchanged and comes last, after the instructions and the current
// title and tags.
QString ProjectNoteOrganizer::prompt(const QString& projectName, const ProjectNoteDraft& draft)
{
    return QStringLiteral("Organize the following draft as concise, durable project knowledge for ") + projectName
           + QStringLiteral(
               ".\nReturn exactly one JSON object with string `title`, string array `tags`, and string\n"
               "`markdown`. No fence and no prose outside the object.\n\n"
               "Preserve commands, paths, identifiers, code blocks, caveats, failures, and corrections.\n"
               "Distinguish observed facts from suggestions. Do not invent missing steps or claims.\n"
               "Remove conversational repetition. Keep the Markdown useful in an ordinary repository.\n\n"
               "Current title: ")
           + draft.title + QStringLiteral("\nCurrent tags: ") + draft.tags.join(QStringLiteral(", "))
           + QStringLiteral("\n\nDRAFT:\n") + draft.body;
}

std::optional<ProjectNoteProposal> ProjectNoteOrganizer::parse(const QString& message)
{
    static const QString fence = QStringLiteral("```");
    QString text = text::trimmedWhitespaceAndNewlines(message);
    // For "```json\n{}\n```" the line break is at 7 and the size is 14, so mid(8, 3) gives "{}\n",
    // trimmed to "{}". The language word after the opening fence is ignored. A fence on a single
    // line, or one that is not closed at the end, is refused.
    if (text.startsWith(fence)) {
        const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
        if (lineBreak < 0 || !text.endsWith(fence) || text.size() - fence.size() < lineBreak + 1)
            return std::nullopt;
        text = text::trimmedWhitespaceAndNewlines(text.mid(lineBreak + 1, text.size() - fence.size() - lineBreak - 1));
    }
    const Result<QJsonObject> object = json::parseObject(text.toUtf8());
    if (!object)
        return std::nullopt;
    const QJsonValue title = object->value(QStringLiteral("title"));
    const QJsonValue tags = object->value(QStringLiteral("tags"));
    const QJsonValue markdown = object->value(QStringLiteral("markdown"));
    if (!title.isString() || !tags.isArray() || !markdown.isString())
        return std::nullopt;
    ProjectNoteProposal proposal{title.toString(), {}, markdown.toString()};
    // One tag that is not a string rejects the whole proposal, while an empty array is accepted.
    for (const QJsonValue& tag : tags.toArray()) {
        if (!tag.isString())
            return std::nullopt;
        proposal.tags.append(tag.toString());
    }
    // Trimming is only for the blank test; the proposal keeps its title and Markdown as the agent
    // wrote them.
    if (text::trimmedWhitespaceAndNewlines(proposal.title).isEmpty()
        || text::trimmedWhitespaceAndNewlines(proposal.markdown).isEmpty())
        return std::nullopt;
    return proposal;
}

ProjectNoteOrganizerResult ProjectNoteOrganizer::run(const QString& projectName, const ProjectNoteDraft& draft,
                                                     const UtilityAgentPolicy::Choice& choice,
                                                     const std::optional<QString>& model) const
{
    std::optional<PrivateRunFolder> folder = PrivateRunFolder::make(
        temporaryDirectory ? temporaryDirectory() : PrivateRunFolder::defaultBase(), QStringLiteral("orlo-note-organizer"));
    if (!folder)
        return {ProjectNoteOrganizerResult::Failed{noWorkspace}};
    const QString receiptPath = folder->path() + QStringLiteral("/proposal.json");

    UtilityAgentService::Request request;
    request.task = UtilityAgentPolicy::Task::organizeNote;
    request.choice = choice;
    request.prompt = prompt(projectName, draft);
    request.currentDirectory = folder->path();
    request.model = model;
    request.companionSessionId = CompanionRuns::shared().claim();
    request.receiptPath = receiptPath;
    const UtilityAgentService::Outcome outcome = service.run(request);
    // The receipt lies inside the private folder, so it has to be read before folder.reset()
    // deletes that folder.
    const std::optional<QString> message = UtilityAgentService::receipt(outcome, choice.agentId, receiptPath);
    folder.reset();
    service.removeEmptyRunRecord(request);

    // A message that parses wins. One that does not falls through to the failure texts below.
    if (message) {
        if (std::optional<ProjectNoteProposal> proposal = parse(*message))
            return {*proposal};
    }
    if (const auto* failure = std::get_if<UtilityAgentService::Failure>(&outcome)) {
        // Only a launch failure carries its own reason; other failures get the general text.
        if (const auto* launch = std::get_if<UtilityAgentService::LaunchFailed>(failure))
            return {ProjectNoteOrganizerResult::Failed{launch->reason}};
        return {ProjectNoteOrganizerResult::Failed{unusable}};
    }
    // The agent ran but gave no valid proposal, so its first meaningful line becomes the message,
    // for instance an error it printed.
    const auto& result = std::get<HeadlessAgent::Result>(outcome);
    return {ProjectNoteOrganizerResult::Failed{result.firstMeaningfulLine().value_or(unusable)}};
}

} // namespace orlo
