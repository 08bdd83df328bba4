#pragma once

#include <optional>
#include <variant>

namespace orlo {

// What an agent panel is doing, as its header, the notch and the cues show it.
class AgentActivityState {
public:
    // Why an agent waits for the user.
    enum class Cause {
        approval, // an approval prompt is on the terminal screen
        question, // the agent asks the user a question
        error, // the turn ended in an error and stayed quiet
    };

    // The agent is busy; subagents counts its live sub-agents.
    struct Working {
        int subagents = 0;
        bool operator==(const Working&) const = default;
    };
    // The agent waits for the user.
    struct Blocked {
        Cause cause = Cause::approval;
        bool operator==(const Blocked&) const = default;
    };
    // The process runs but no session is known yet.
    struct Starting {
        bool operator==(const Starting&) const = default;
    };
    // A turn finished a short while ago.
    struct Done {
        bool operator==(const Done&) const = default;
    };
    // No turn is open and none finished recently.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    // A turn is open but nothing has happened for a long while.
    struct Stalled {
        bool operator==(const Stalled&) const = default;
    };
    // The agent waits out a rate limit of its model service, or gave up on
    // one: it waits for the service, not for the user.
    struct RateLimited {
        bool operator==(const RateLimited&) const = default;
    };
    // The process is gone.
    struct Exited {
        bool operator==(const Exited&) const = default;
    };

    using Value = std::variant<Working, Blocked, Starting, Done, Idle, Stalled, RateLimited, Exited>;

    explicit AgentActivityState(Value value) : m_value(value) {}

    static AgentActivityState working(int subagents) { return AgentActivityState(Value(Working{subagents})); }
    static AgentActivityState blocked(Cause cause) { return AgentActivityState(Value(Blocked{cause})); }
    static AgentActivityState starting() { return AgentActivityState(Value(Starting{})); }
    static AgentActivityState done() { return AgentActivityState(Value(Done{})); }
    static AgentActivityState idle() { return AgentActivityState(Value(Idle{})); }
    static AgentActivityState stalled() { return AgentActivityState(Value(Stalled{})); }
    static AgentActivityState rateLimited() { return AgentActivityState(Value(RateLimited{})); }
    static AgentActivityState exited() { return AgentActivityState(Value(Exited{})); }

    const Value& value() const { return m_value; }
    template <class Case>
    bool is() const
    {
        return std::holds_alternative<Case>(m_value);
    }
    template <class Case>
    const Case* as() const
    {
        return std::get_if<Case>(&m_value);
    }

    // Blocked for any cause, or stalled.
    bool isWaitingOnHuman() const { return is<Blocked>() || is<Stalled>(); }

    bool operator==(const AgentActivityState&) const = default;

private:
    Value m_value;
};

} // namespace orlo
