#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Agents/DeriveNextSuggestions.h"
#include "OrloShell/Companions/UtilityAgentService.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace orlo {

class SessionIndex;
struct TranscriptPage;

// What one Derive Next pass needs: the session whose conversation is read,
// the index to read it from, and the agent, account and model of the panel
// that runs the pass.
struct DeriveNextInput {
    QString sessionId;
    SessionIndex* index = nullptr;
    AgentID agentId = AgentID::claudeCode;
    std::optional<QString> configDir;
    std::optional<QString> model;
    bool operator==(const DeriveNextInput&) const = default;
};

// Up to three proposals (never none), or a message for the user.
struct DeriveNextResult {
    struct Ready {
        QList<DeriveNextSuggestion> suggestions;
        bool operator==(const Ready&) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Ready, Failed> value;
    bool operator==(const DeriveNextResult&) const = default;
};

// The conversation as it goes into the request: the last messages, each cut
// to 2,000 characters, the whole to 30,000 (user-perceived characters), with
// a line for the messages left out.
namespace DeriveNextContext {
inline const QString truncationMarker = QStringLiteral("\n[…truncated]");
constexpr int messageLimit = 120;
constexpr qsizetype perMessage = 2000;
constexpr qsizetype overall = 30000;
QString render(const TranscriptPage& page);
} // namespace DeriveNextContext

// One Derive Next pass: reads the session's recent conversation, asks the
// panel's agent (tool-free) for up to three labelled next steps in a private
// folder that is removed afterwards, and parses the reply. run() blocks for
// the whole agent run: never call it on the main thread.
struct DeriveNextRunner {
    UtilityAgentService service = UtilityAgentService::standard();
    // The private folder the pass's workspace is made under ("orlo-derive-next/
    // <UUID>" inside it, both 0700); default: the user's private temporary
    // folder. None: no workspace can be made. Callable from any thread.
    std::function<std::optional<QString>()> temporaryDirectory;

    DeriveNextResult run(const DeriveNextInput& input) const;

    static QString request(const QString& conversation);

    static inline const QString unreadable = QStringLiteral("Couldn't read this conversation.");
    static inline const QString noMessages = QStringLiteral("This conversation has no messages to derive from.");
    static inline const QString noWorkspace =
        QStringLiteral("Couldn't prepare a private workspace for the suggestion.");
    static inline const QString nothingFound =
        QStringLiteral("Couldn't find a responsible next step in the recent conversation.");
    static inline const QString unavailable = QStringLiteral("This panel's agent is unavailable.");
    static inline const QString cannotStart = QStringLiteral("This panel's agent couldn't start the request.");
    static inline const QString noStep = QStringLiteral("The agent didn't produce a next step.");
};

} // namespace orlo
