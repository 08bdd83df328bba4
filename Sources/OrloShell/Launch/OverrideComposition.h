#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace orlo {

// Whether a space's launch override can receive the application's own
// arguments for the agent, and the shell command that forwards them.
namespace OverrideComposition {

struct Plan {
    // The override can take the arguments: command forwards them with "$@".
    struct Composed {
        QString command;
        bool operator==(const Composed&) const = default;
    };
    // It cannot; reason is what the user is told.
    struct Opaque {
        QString reason;
        bool operator==(const Opaque&) const = default;
    };
    std::variant<Composed, Opaque> value;

    static Plan composed(QString command) { return {Composed{std::move(command)}}; }
    static Plan opaque(QString reason) { return {Opaque{std::move(reason)}}; }
    const Composed* asComposed() const { return std::get_if<Composed>(&value); }
    const Opaque* asOpaque() const { return std::get_if<Opaque>(&value); }

    bool operator==(const Plan&) const = default;
};

Plan plan(const QString& launchOverride, const AgentDescriptor& agent);
QString opaqueReason(const AgentDescriptor& agent);

// The text split at white space and line breaks, empty pieces dropped.
QStringList tokens(const QString& text);

} // namespace OverrideComposition

} // namespace orlo
