#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Models/Panel.h"
#include "OrloShell/Launch/AgentArgv.h"
#include "OrloShell/Launch/PanelLaunchError.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace orlo {

// What a stopped panel does when it is started again.
struct PanelWakePlan {
    struct Resume { // resume this existing session
        QString sessionId;
        bool operator==(const Resume&) const = default;
    };
    struct StartFresh { // a new session under this id, chosen by the application
        QString sessionId;
        bool operator==(const StartFresh&) const = default;
    };
    struct StartFreshUnbound { // a new session whose id the agent chooses
        bool operator==(const StartFreshUnbound&) const = default;
    };
    struct ShellOnly { // not (or no longer) an agent panel: a shell
        bool operator==(const ShellOnly&) const = default;
    };
    std::variant<Resume, StartFresh, StartFreshUnbound, ShellOnly> value;

    static PanelWakePlan resume(QString id) { return {Resume{std::move(id)}}; }
    static PanelWakePlan startFresh(QString id) { return {StartFresh{std::move(id)}}; }
    static PanelWakePlan startFreshUnbound() { return {StartFreshUnbound{}}; }
    static PanelWakePlan shellOnly() { return {ShellOnly{}}; }
    bool isResume() const { return std::holds_alternative<Resume>(value); }

    bool operator==(const PanelWakePlan&) const = default;

    // The first rule that applies: not an agent panel; its session exists; an
    // agent whose ids the application chooses; a discovered session that
    // exists; else a fresh session the agent names.
    static PanelWakePlan make(const Panel& panel, const AgentDescriptor& agent, const std::function<bool(const QString&)>& sessionExists,
                              const std::function<std::optional<QString>()>& discoverSessionId,
                              const std::function<QString()>& newSessionId);

    // The agent's argument list for the plan; none for shellOnly.
    LaunchResult<std::optional<QStringList>> args(const AgentDescriptor& agent, const std::optional<QString>& prompt,
                                                  const AgentArgv::Grants& grants, const std::optional<QString>& workstreamText,
                                                  const std::optional<QString>& browserOutputDir) const;

    // The text split at white space and line breaks, empty pieces dropped.
    static QStringList tokens(const QString& text);
    // Whether some word of the override is exactly the agent's binary name.
    static bool overrideWrapsAgentBinary(const QString& launchOverride, const AgentDescriptor& agent);
};

} // namespace orlo
