/*
 * Gives the install command and documentation page for an agent, each from a fixed switch with no
 * shared state.
 */
#include "AgentInstallHint.h"

namespace orlo::AgentInstallHint {

QString command(AgentID id)
{
    switch (id) {
    case AgentID::claudeCode:
        return QStringLiteral("npm install -g @anthropic-ai/claude-code");
    case AgentID::codex:
        return QStringLiteral("npm install -g @openai/codex");
    }
    // Reached only by a value outside the enumerators; having no default label lets compilers warn
    // about an unhandled one.
    return {};
}

QUrl docsURL(AgentID id)
{
    switch (id) {
    case AgentID::claudeCode:
        return QUrl(QStringLiteral("https://docs.anthropic.com/en/docs/claude-code/setup"));
    case AgentID::codex:
        return QUrl(QStringLiteral("https://github.com/openai/codex"));
    }
    return {};
}

} // namespace orlo::AgentInstallHint
