/*
 * Derives a short phrase from a single transcript event, without keeping any state between events.
 * Side chains are ruled out first, then a tool use takes precedence over user text, and whatever
 * remains has no phrase. Callers must expect none as a normal result.
 */
#include "SessionActivity.h"

#include "OrloCore/Foundation/Text.h"

namespace orlo::SessionActivity {

namespace {

// The tool server of an "mcp__<server>__<tool>" name.
QString toolServer(const QString& name)
{
    // Skips the five characters of "mcp__", which the caller has already checked.
    // "mcp__files__read" gives "files", "mcp__files" has no second separator and also gives
    // "files", and "mcp____read" has an empty server and gives "a tool".
    const QString rest = name.mid(5);
    const qsizetype separator = rest.indexOf(QLatin1String("__"));
    const QString server = separator < 0 ? rest : rest.left(separator);
    return server.isEmpty() ? QStringLiteral("a tool") : server;
}

QString toolPhrase(const ParsedEvent::ToolUse& tool)
{
    // An empty subject is treated like a missing one, so the fallback is used instead of a prefix
    // with nothing after it.
    const std::optional<QString> subject =
        tool.subject && !tool.subject->isEmpty() ? tool.subject : std::nullopt;
    const auto with = [&subject](const char* prefix, const char* fallback) {
        return subject ? QString::fromUtf8(prefix) + *subject : QString::fromUtf8(fallback);
    };
    const QString& name = tool.name;
    if (name == u"Edit" || name == u"NotebookEdit")
        return with("Editing ", "Editing a file");
    if (name == u"Write")
        return with("Writing ", "Writing a file");
    if (name == u"Read")
        return with("Reading ", "Reading a file");
    if (name == u"Bash")
        return with("Running ", "Running a command");
    if (name == u"Grep" || name == u"Glob")
        return with("Searching for ", "Searching");
    if (name == u"Task")
        return with("Delegating: ", "Delegating");
    if (name == u"AskUserQuestion")
        return with("Asking: ", "Asking a question");
    if (name == u"WebFetch")
        return with("Fetching ", "Fetching a page");
    if (name == u"WebSearch")
        return with("Searching the web for ", "Searching the web");
    if (name == u"TodoWrite")
        return QStringLiteral("Updating the plan");
    if (name.startsWith(QLatin1String("mcp__")))
        return QStringLiteral("Using ") + toolServer(name);
    // Tools without a wording of their own are shown by their raw name.
    return QStringLiteral("Running ") + name;
}

} // namespace

std::optional<QString> phrase(const ParsedEvent& event)
{
    if (event.isSidechain)
        return std::nullopt;
    if (event.toolUse)
        return toolPhrase(*event.toolUse);
    if (event.role && *event.role == u"user") {
        // Trimming comes before the cut, so leading blank lines don't use up the 60 graphemes and
        // a message of only whitespace yields no phrase.
        const QString trimmed = text::trimmedWhitespaceAndNewlines(event.textContent);
        if (!trimmed.isEmpty())
            return QStringLiteral("You: ") + text::graphemePrefix(trimmed, 60);
    }
    return std::nullopt;
}

bool isAskingQuestion(const ParsedEvent& event)
{
    return !event.isSidechain && event.toolUse && event.toolUse->name == u"AskUserQuestion";
}

} // namespace orlo::SessionActivity
