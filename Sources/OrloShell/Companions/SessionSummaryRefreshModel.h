#pragma once

#include "OrloShell/Companions/SessionSummaryRefresh.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <variant>

namespace orlo {

// Runs one memory-card refresh pass in the background for a view and
// publishes how it stands. Only the latest pass may publish: a reset or a new
// start makes a running pass stale without stopping it. Main thread.
class SessionSummaryRefreshModel : public QObject {
    Q_OBJECT

public:
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    struct Ready {
        MemoryCard card;
        bool operator==(const Ready&) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    using State = std::variant<Idle, Running, Ready, Failed>;

    using Run = std::function<SessionSummaryRefreshResult(const SessionSummaryRefreshInput&)>;

    // Default run: the standard runner.
    explicit SessionSummaryRefreshModel(Run run = {}, QObject* parent = nullptr);

    const State& state() const { return m_state; }
    bool isRunning() const { return std::holds_alternative<Running>(m_state); }
    const QUuid& generation() const { return m_generation; }

    // Starts a pass on a thread of its own; nothing while one runs.
    void start(const SessionSummaryRefreshInput& input);
    // A fresh generation and idle; a running pass goes on and is dropped.
    void reset();
    // For the owner: a failed save shows as the pass's failure.
    void setState(State state);

signals:
    void stateChanged();

private:
    Run m_run;
    State m_state = Idle{};
    QUuid m_generation = QUuid::createUuid();
};

} // namespace orlo
