#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/Result.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QSettings;

namespace orlo {

// Which agent runs second opinions and with which model, kept in the
// preferences under "reviewer.agentId.v1" and "reviewer.modelId.v1". No agent
// means Automatic: the utility-agent policy picks one for the space's
// identity. Every change is written through at once. Main thread only; the
// settings object must outlive the store.
class ReviewerPrefsStore : public QObject {
    Q_OBJECT

public:
    static inline const char* const agentKey = "reviewer.agentId.v1";
    static inline const char* const modelKey = "reviewer.modelId.v1";

    // A stored agent that cannot run headless (or names no agent) loads as
    // Automatic and stays stored until the user picks again; the model is read
    // exactly as stored.
    explicit ReviewerPrefsStore(QSettings* defaults, QObject* parent = nullptr);

    // The agents that can review: those of the registry that run headless, in
    // registry order.
    static const QList<AgentID>& selectable();

    std::optional<AgentID> agentId() const { return m_agentId; }
    // An agent that takes no model on a headless run clears the model.
    // The outcome says whether the settings file took the change.
    Status setAgentId(const std::optional<AgentID>& agent);

    std::optional<QString> modelId() const { return m_storedModel; }
    // Trimmed; an empty text clears it.
    Status setModelId(const std::optional<QString>& model);

    // The agent the settings page describes: the chosen one, else the first
    // selectable, else Claude Code.
    AgentID effectiveAgent() const;

signals:
    void agentIdChanged();
    void modelIdChanged();

private:
    QSettings* m_defaults;
    std::optional<AgentID> m_agentId;
    std::optional<QString> m_storedModel;
};

} // namespace orlo
