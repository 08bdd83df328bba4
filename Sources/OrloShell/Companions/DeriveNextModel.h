#pragma once

#include "OrloShell/Companions/DeriveNextRunner.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <variant>

namespace orlo {

// The thread (repository and branch) a derived step is filed under or run in.
struct DeriveNextDestination {
    QString repoPath;
    QString branch;
    bool operator==(const DeriveNextDestination&) const = default;
};

// Where the proposals of a Derive Next sheet come from.
struct DeriveNextProvenance {
    // A pass run by the named agent.
    struct Derived {
        QString agent;
        bool operator==(const Derived&) const = default;
    };
    // A step the named agent proposed through the panel tools.
    struct Proposed {
        QString agent;
        bool operator==(const Proposed&) const = default;
    };
    // A step the user writes by hand.
    struct Manual {
        bool operator==(const Manual&) const = default;
    };
    std::variant<Derived, Proposed, Manual> value = Manual{};

    bool isDerived() const { return std::holds_alternative<Derived>(value); }
    // The sheet's subtitle.
    QString subtitle() const;
    bool operator==(const DeriveNextProvenance&) const = default;
};

// The state of Derive Next for one owner (a panel frame, the home list):
// idle, a pass running, its proposals, or why it failed. A pass runs on a
// thread of its own; its result is applied only while no later start,
// present or reset has happened (a pass is never cancelled, its answer is
// dropped). Main thread.
class DeriveNextModel : public QObject {
    Q_OBJECT

public:
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    using Ready = DeriveNextResult::Ready;
    using Failed = DeriveNextResult::Failed;
    using State = std::variant<Idle, Running, Ready, Failed>;
    using Run = std::function<DeriveNextResult(const DeriveNextInput&)>;

    // run: one pass, called off the main thread; default: a DeriveNextRunner.
    explicit DeriveNextModel(Run run = {}, QObject* parent = nullptr);

    const State& state() const { return m_state; }
    bool isRunning() const { return std::holds_alternative<Running>(m_state); }

    // Starts a pass unless one is running (also the sheet's Retry).
    void start(const DeriveNextInput& input);
    // Shows one known step as the only proposal, running nothing.
    void present(const DeriveNextSuggestion& suggestion);
    // Back to idle; a running pass's answer will be dropped.
    void reset();

signals:
    void stateChanged();

private:
    void setState(State state);

    State m_state = Idle{};
    QUuid m_generation;
    Run m_run;
};

} // namespace orlo
