#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Agents/BackendID.h"
#include "OrloCore/Models/OllamaModelLocation.h"
#include "OrloCore/Models/PanelKind.h"

#include <QString>

#include <optional>

namespace orlo {

// One panel of a project: a shell, an agent or a browser page.
struct Panel {
    QString id{};
    PanelKind kind = PanelKind::shell;
    // Set when the panel opens, then kept up to date from the terminal's or the
    // page's own title.
    QString title{};
    QString cwd{};
    std::optional<QString> sessionId{};
    // The agent configuration directory; absent means the agent's home directory.
    std::optional<QString> configDir{};
    std::optional<QString> worktreeBranch{};
    std::optional<QString> url{};
    // Shell and browser panels carry claudeCode.
    AgentID agentId = AgentID::claudeCode;
    // Shell and browser panels carry anthropic.
    BackendID backendId = BackendID::anthropic();
    std::optional<QString> customTitle{};
    std::optional<QString> agentTitle{};
    std::optional<QString> launchOverride{};
    std::optional<QString> modelId{};
    std::optional<OllamaModelLocation> modelLocation{};
    std::optional<QString> parentPanelId{};
    std::optional<QString> parentSessionId{};

    bool operator==(const Panel&) const = default;
};

} // namespace orlo
