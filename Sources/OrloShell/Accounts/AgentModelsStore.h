#pragma once

#include "OrloCore/Agents/CustomAgent.h"
#include "OrloShell/Accounts/AgentModelDiscovery.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace orlo {

// The models each custom agent runtime's program offers, fetched at most once
// per runtime unless forced, never twice at once for one runtime: the last
// list fetched, the runtimes being fetched, and the reason the last fetch of
// a runtime failed. Owned by the agents settings pane for as long as it is
// shown. Main thread; only the discovery runs elsewhere.
class AgentModelsStore : public QObject {
    Q_OBJECT

public:
    // Asks the discovery; the outcome comes to done on this object's thread.
    using List = std::function<void(AgentID agent, const std::optional<QString>& configDir, QObject* owner,
                                    std::function<void(AgentModelDiscoveryOutcome)> done)>;

    // list: the discovery (default: AgentModelDiscovery::list with its services).
    explicit AgentModelsStore(List list = {}, QObject* parent = nullptr);

    const QHash<CustomAgentRuntime, QList<AgentModelOption>>& options() const { return m_options; }
    const QSet<CustomAgentRuntime>& loading() const { return m_loading; }
    const QHash<CustomAgentRuntime, QString>& errors() const { return m_errors; }

    // Fetches the runtime's models in the background: not for automatic, not
    // while one fetch runs, and once fetched only when forced.
    void refresh(CustomAgentRuntime runtime, const std::optional<QString>& configDir, bool force);

signals:
    void changed();

private:
    List m_list;
    QHash<CustomAgentRuntime, QList<AgentModelOption>> m_options;
    QSet<CustomAgentRuntime> m_loading;
    QHash<CustomAgentRuntime, QString> m_errors;
    QSet<CustomAgentRuntime> m_fetched;
};

} // namespace orlo
