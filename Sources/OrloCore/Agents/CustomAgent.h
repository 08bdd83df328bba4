#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Foundation/Result.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QJsonValue;
class QSettings;

namespace orlo {

// Which agent runs a custom role: chosen at launch, Claude Code or Codex.
enum class CustomAgentRuntime { automatic, claude, openAICodex };

// "automatic", "claude-code", "codex".
QString customAgentRuntimeRawValue(CustomAgentRuntime runtime);
std::optional<CustomAgentRuntime> customAgentRuntimeFromRawValue(const QString& raw);
// None for automatic.
std::optional<AgentID> customAgentRuntimeAgentId(CustomAgentRuntime runtime);

// A reusable role the user defined once and starts as an agent panel.
struct CustomAgent {
    QUuid id;
    QString name;
    QString description;
    QString instructions;
    CustomAgentRuntime preferredRuntime = CustomAgentRuntime::automatic;
    std::optional<QString> model;

    // The launch name: the lower-cased name's letters and numbers joined by
    // "-", cut to 64 characters; "orlo-agent-<id>" when nothing is left.
    QString slug() const;

    bool operator==(const CustomAgent&) const = default;
};

// The editable form of a custom agent.
struct CustomAgentDraft {
    std::optional<QUuid> id;
    QString name;
    QString description;
    QString instructions;
    CustomAgentRuntime preferredRuntime = CustomAgentRuntime::automatic;
    QString model;

    // None when the form can be saved, else the first missing field's message.
    std::optional<QString> validationMessage() const;
    // The agent the form describes (trimmed texts, a new id when it has none).
    std::optional<CustomAgent> makeAgent() const;

    bool operator==(const CustomAgentDraft&) const = default;
};

// The custom agents, kept in the preferences under "customAgents.v1" as the
// UTF-8 JSON of the whole list. Main thread only.
class CustomAgentsStore : public QObject {
    Q_OBJECT

public:
    static inline const char* const preferenceKey = "customAgents.v1";

    // Loads the list element by element: an element that does not decode is
    // left out and the others are kept. When anything was left out, the
    // stored value is first copied whole to the key with a ".corrupt-<time>"
    // suffix, the failure is logged, and the good agents are written back, so
    // nothing is lost and the next start is quiet. The settings object must
    // outlive the store.
    explicit CustomAgentsStore(QSettings* defaults, QObject* parent = nullptr);

    const QList<CustomAgent>& agents() const { return m_agents; }
    // Replaces the agent with the same id in place, or appends it; writes the
    // list. When the settings file does not take it, the list stays as it was
    // and the failure says why.
    Status save(const CustomAgent& agent);
    // Removes every agent with the id; writes the list also when none was
    // removed. A failed write keeps the list as it was.
    Status remove(const QUuid& id);

    // A one-shot request that the agents settings start creating an agent.
    bool creationRequested() const { return m_creationRequested; }
    void setCreationRequested(bool requested);

    // What a stored value holds: the agents that decode, in stored order, and
    // why the rest did not (empty when everything decoded).
    struct Decoded {
        QList<CustomAgent> agents;
        QStringList problems;
    };
    static QByteArray encode(const QList<CustomAgent>& agents);
    static Decoded decode(const QByteArray& data);
    static std::optional<CustomAgent> decodeAgent(const QJsonValue& value);

signals:
    void agentsChanged();
    void creationRequestedChanged();

private:
    Status write();

    QSettings* m_defaults;
    QList<CustomAgent> m_agents;
    bool m_creationRequested = false;
};

} // namespace orlo
