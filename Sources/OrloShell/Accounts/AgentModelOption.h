#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace orlo {

// One model an agent offers in the model picker.
struct AgentModelOption {
    QString id; // handed to the agent; empty: the agent's own default
    QString displayName;
    std::optional<QString> detail;
    bool isDefault = false;
    bool operator==(const AgentModelOption&) const = default;
};

// Why the models of an agent could not be listed.
struct AgentModelDiscoveryError {
    enum class Kind {
        agentNotInstalled, // detail: the agent's display name
        server, // detail: the server's message
        timedOut,
        malformedResponse,
        launchFailed, // detail: why the program could not be started
    };
    Kind kind = Kind::malformedResponse;
    QString detail;

    static AgentModelDiscoveryError agentNotInstalled(QString name) { return {Kind::agentNotInstalled, std::move(name)}; }
    static AgentModelDiscoveryError server(QString message) { return {Kind::server, std::move(message)}; }
    static AgentModelDiscoveryError timedOut() { return {Kind::timedOut, {}}; }
    static AgentModelDiscoveryError malformedResponse() { return {Kind::malformedResponse, {}}; }
    static AgentModelDiscoveryError launchFailed(QString reason) { return {Kind::launchFailed, std::move(reason)}; }

    // The text shown to the user.
    QString description() const;
    bool operator==(const AgentModelDiscoveryError&) const = default;
};

// The models of an agent, or why there are none.
struct AgentModelDiscoveryOutcome {
    std::variant<QList<AgentModelOption>, AgentModelDiscoveryError> value;

    AgentModelDiscoveryOutcome(QList<AgentModelOption> options) : value(std::move(options)) {}
    AgentModelDiscoveryOutcome(AgentModelDiscoveryError error) : value(std::move(error)) {}

    const QList<AgentModelOption>* options() const { return std::get_if<QList<AgentModelOption>>(&value); }
    const AgentModelDiscoveryError* error() const { return std::get_if<AgentModelDiscoveryError>(&value); }
    bool operator==(const AgentModelDiscoveryOutcome&) const = default;
};

} // namespace orlo
