#pragma once

#include "OrloCore/Agents/ApprovalPrompt.h"
#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Models/Workspace.h"
#include "OrloCore/State/SessionStateChange.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <optional>

namespace orlo {

// The approval menus and questions agents draw on their terminal screens,
// read once a tick: a session whose panel starts showing one is flagged once
// (awaiting approval or needing input), and resumed once when no panel of it
// shows one any more. A panel whose agent has named no session yet (an offer
// at start) waits on its own, from when its menu was first seen. Main thread
// only.
class PromptAttention {
public:
    struct ScreenPrompt {
        ApprovalPrompt::Kind kind = ApprovalPrompt::Kind::approval;
        std::optional<QString> question;
        QList<ApprovalPrompt::Option> options;
        bool operator==(const ScreenPrompt&) const = default;
    };

    struct Services {
        std::function<const Workspace&()> workspace;
        // The prompt the panel's screen shows now, read with its agent's signals.
        std::function<std::optional<ScreenPrompt>(const QString& panelId)> showingPrompt;
        // A change to a session's attention flag.
        std::function<void(const SessionStateChange&, const QDateTime& at)> recordAttention;
        // The panels waiting without a session changed.
        std::function<void()> waitingPanelsChanged;
        Clock clock;
    };

    explicit PromptAttention(Services services) : m_services(std::move(services)) {}

    // One pass over every panel of the workspace, in workspace order.
    void refresh();

    // The prompt each panel showed at the last pass.
    const QHash<QString, ScreenPrompt>& panelPrompts() const { return m_panelPrompts; }
    // The sessions that showed a prompt at the last pass.
    const QSet<QString>& flaggedSessionIds() const { return m_flagged; }
    // Panels without a session that showed a prompt at the last pass, with
    // when each was first seen showing it.
    const QHash<QString, QDateTime>& waitingPanels() const { return m_waitingSince; }

private:
    Services m_services;
    QHash<QString, ScreenPrompt> m_panelPrompts;
    QSet<QString> m_flagged;
    QHash<QString, QDateTime> m_waitingSince;
};

} // namespace orlo
