#pragma once

#include "OrloCore/Agents/AgentID.h"

#include <QMap>
#include <QObject>
#include <QPointer>

#include <optional>

namespace orlo {

class AppEnvironment;

// One agent as the agent step shows it.
struct AgentRowState {
    enum class Kind { found, probing, missing };
    Kind kind = Kind::probing;
    QString path; // when found
    static AgentRowState found(const QString& path) { return {Kind::found, path}; }
    bool operator==(const AgentRowState&) const = default;
};

// The agent step's view of the environment's agent lookups: the same map
// (no entry: not looked up yet; an entry without a path: not found), and a
// pass that is the environment's own, so every find lands there too.
class AgentSetupModel : public QObject {
    Q_OBJECT

public:
    explicit AgentSetupModel(AppEnvironment* environment, QObject* parent = nullptr);

    const QMap<AgentID, std::optional<QString>>& agentPaths() const { return m_paths; }
    AgentRowState rowState(AgentID id) const;
    // Every agent looked up and none found.
    bool foundNoAgents() const;
    // One lookup pass off the main thread; done follows it.
    void recheck(std::function<void()> done = {});

    static QList<AgentID> agents() { return {AgentID::claudeCode, AgentID::codex}; }

signals:
    void changed();

private:
    void follow();

    QPointer<AppEnvironment> m_environment;
    QMap<AgentID, std::optional<QString>> m_paths;
};

} // namespace orlo
