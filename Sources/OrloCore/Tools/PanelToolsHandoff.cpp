/*
 * Supplies what an agent needs to use the panel-tools server: the standing instruction text, a
 * JSON server entry for Claude Code and command-line overrides for Codex. Both forms rest on the
 * same server name and the same pre-approved tool, which claudeUnaskedTool() and codexOverrides()
 * take from unaskedTool().
 */
#include "PanelToolsHandoff.h"

#include "OrloCore/Tools/TomlText.h"

namespace orlo::PanelToolsHandoff {

// The name is also written out literally in the instruction text and in the keys of
// codexOverrides(), so a rename has to be made in those places too.
QString serverName() { return QStringLiteral("orlo-panels"); }

const QString& instructions()
{
    static const QString text = QString::fromUtf8(
        "Orlo gives you two servers. `"
        "orlo-browser"
        "` drives a browser panel the user has armed for you. "
        "`"
        "orlo-panels"
        "` opens panels: a page for the user to look at, a dev server you may read back, a shell with a command typed ready, "
        "or a new agent panel carrying a tangent out of this conversation. It also writes down something worth doing later, "
        "for the user's Next list, and can read that list back or retire an item that is done \u2014 worth doing when work you "
        "were handed turns out to have shipped already. It files what you have worked out as a memory card for this session \u2014 call that one when "
        "you have just decided something or found a trap, not at the end. You can read one in full. "
        "Before you work something out, search those cards: this project may already have answered it, "
        "and an answer there comes with the trap that cost someone a night. "
        "When `"
        ".claude/orlo/STATE.md"
        "` exists in your working directory, read it first \u2014 "
        "it lists what each thread in this repository last reported. "
        "Cards are sessions' working memory; the user's durable notes live in docs/notes and are the project's "
        "reference \u2014 search this project's notes and read a note in full before asking them something they may "
        "already have written down. "
        "It can also read back the instructions Orlo holds for this project, including any private brief \u2014 "
        "current, with no file permission needed, and can propose saving new instructions for this project, "
        "which the user confirms before anything is written. "
        "You can message another agent panel in this project \u2014 or your parent, if you were forked \u2014 and read messages sent to you; a reply is just a message back. "
        "And tell Orlo where you are working \u2014 at the start of every turn and whenever your working directory changes \u2014 "
        "by calling `panel_context` with your logical cwd; you may add a short title for what you are doing. "
        "It can create, propose, record and recall your own work; it never signs in as the user and never runs a command.");
    return text;
}

QJsonObject claudeServerEntry(const PanelGrant& grant)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("http")}, {QStringLiteral("url"), grant.url()}};
}

// Has to match PanelToolTable::captureMemory, which spells the same name separately; if they drift
// apart, the approval covers a tool that is not offered.
QString unaskedTool() { return QStringLiteral("memory_capture"); }

// Joins the parts with double underscores, giving "mcp__orlo-panels__memory_capture".
QString claudeUnaskedTool() { return QStringLiteral("mcp__") + serverName() + QStringLiteral("__") + unaskedTool(); }

QStringList codexOverrides(const QString& outputDir)
{
    // Each "-c" is followed by its value as a separate list element, so no shell quoting is added.
    // For an outputDir of "/tmp/a b" the second value is mcp_servers.orlo-panels.args=["/tmp/a
    // b/panels.cjs"]; stringArray() escapes quotation marks and backslashes in the path.
    return {
        QStringLiteral("-c"),
        QStringLiteral("mcp_servers.orlo-panels.command=\"node\""),
        QStringLiteral("-c"),
        QStringLiteral("mcp_servers.orlo-panels.args=") + TomlText::stringArray({outputDir + QStringLiteral("/panels.cjs")}),
        QStringLiteral("-c"),
        QStringLiteral("mcp_servers.orlo-panels.tools.") + unaskedTool() + QStringLiteral(".approval_mode=\"approve\""),
    };
}

} // namespace orlo::PanelToolsHandoff
