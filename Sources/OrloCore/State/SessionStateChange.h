#pragma once

#include <QString>

namespace orlo {

// What one transcript event means for its session's conversation.
struct SessionStateChange {
    enum class Kind {
        needsInput, // the agent waits for the user's answer or decision
        awaitingApproval, // the agent waits for an approval (read off the terminal screen)
        completed, // the agent finished its turn
        errored, // the turn ended in an error
        resumed, // the agent is working again
    };

    Kind kind = Kind::resumed;
    QString sessionId;

    static SessionStateChange needsInput(const QString& id) { return {Kind::needsInput, id}; }
    static SessionStateChange awaitingApproval(const QString& id) { return {Kind::awaitingApproval, id}; }
    static SessionStateChange completed(const QString& id) { return {Kind::completed, id}; }
    static SessionStateChange errored(const QString& id) { return {Kind::errored, id}; }
    static SessionStateChange resumed(const QString& id) { return {Kind::resumed, id}; }

    // The case name, as trace lines write it.
    static QString kindName(Kind kind)
    {
        switch (kind) {
        case Kind::needsInput:
            return QStringLiteral("needsInput");
        case Kind::awaitingApproval:
            return QStringLiteral("awaitingApproval");
        case Kind::completed:
            return QStringLiteral("completed");
        case Kind::errored:
            return QStringLiteral("errored");
        case Kind::resumed:
            return QStringLiteral("resumed");
        }
        return {};
    }

    bool operator==(const SessionStateChange&) const = default;
};

} // namespace orlo
