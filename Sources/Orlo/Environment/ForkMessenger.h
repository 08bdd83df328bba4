#pragma once

#include "OrloCore/Messages/PanelMessage.h"
#include "OrloCore/Models/Panel.h"
#include "OrloShell/PanelTools/PanelToolController.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace orlo {

// The application's own messages about forks and departed panels, posted as
// panel messages of kind "orlo" and delivered by the courier: a fork request's
// outcome (at most one per request), a closing child's report to its parent,
// a child's exit without a report, and a notice to every live sender whose
// message a departed panel never read. Main thread only.
class ForkMessenger {
public:
    enum class Settlement { confirmed, declined, reported };

    struct Services {
        // Stores a message and starts a delivery pass.
        std::function<void(const PanelMessageDraft&)> post;
        // An agent panel whose process runs.
        std::function<bool(const QString& panelId)> isLive;
        // Agent messages to the panel never read nor reported, oldest first.
        std::function<QList<PanelMessage>(const QString& panelId)> unreadOnExit;
        std::function<void(const QStringList& messageIds)> markExitReported;
    };

    explicit ForkMessenger(Services services) : m_services(std::move(services)) {}

    // The child's agent had nothing to hand off while its close waited for it.
    void closedEmpty(const Panel& child, bool isClosing);
    // The child's agent filed its card while its close waited for it.
    void closed(const Panel& child, const MemoryCheckpoint& checkpoint, bool isClosing);
    // An agent panel's process ended or the panel went.
    void gone(const QString& panelId, const std::optional<QString>& parentPanelId);
    void confirmed(const ForkRequest& request);
    // Records how the request ended; false (send nothing) when it already
    // ended, except that a report may follow a confirmation once.
    bool settle(const ForkRequest& request, Settlement settlement);
    // Posts the text to the request's parent while it is live.
    void send(const ForkRequest& request, const QString& text);

private:
    void postTo(const QString& panelId, const QString& body);
    bool forwardTo(const Panel& child, bool isClosing, QString* parent);

    Services m_services;
    QSet<QString> m_forwarded;
    QHash<QString, Settlement> m_settled;
};

// The slot callbacks built before the messenger reach it through.
struct ForkMessengerSlot {
    std::shared_ptr<ForkMessenger> messenger;
};

} // namespace orlo
