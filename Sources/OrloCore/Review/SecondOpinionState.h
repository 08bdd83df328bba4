#pragma once

#include "OrloCore/Agents/AgentCapabilities.h"

#include <QString>

#include <optional>
#include <variant>

namespace orlo {

// Where a second opinion stands, and what the review page offers for it.
struct SecondOpinionState {
    // The run as the review model keeps it.
    struct RunState {
        struct Finished {
            qsizetype findings = 0;
            bool operator==(const Finished&) const = default;
        };
        // A readable stream without its done record: the agent stopped.
        struct Abandoned {
            qsizetype findings = 0;
            bool operator==(const Abandoned&) const = default;
        };
        // Nothing readable; the reason when one is known.
        struct Unreadable {
            std::optional<QString> reason;
            bool operator==(const Unreadable&) const = default;
        };
        struct NotStarted {
            bool operator==(const NotStarted&) const = default;
        };
        struct Running {
            bool operator==(const Running&) const = default;
        };

        std::variant<Finished, Abandoned, Unreadable, NotStarted, Running> value = NotStarted{};

        static RunState finished(qsizetype n) { return {Finished{n}}; }
        static RunState abandoned(qsizetype n) { return {Abandoned{n}}; }
        static RunState unreadable(std::optional<QString> reason = std::nullopt) { return {Unreadable{std::move(reason)}}; }
        static RunState notStarted() { return {NotStarted{}}; }
        static RunState running() { return {Running{}}; }
        bool isRunning() const { return std::holds_alternative<Running>(value); }

        bool operator==(const RunState&) const = default;
    };

    struct Disabled {
        QString reason;
        bool operator==(const Disabled&) const = default;
    };
    struct Done {
        qsizetype findings = 0;
        bool operator==(const Done&) const = default;
    };
    struct Stopped {
        qsizetype findings = 0;
        bool operator==(const Stopped&) const = default;
    };
    struct Failed {
        QString reason;
        bool operator==(const Failed&) const = default;
    };
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };

    std::variant<Disabled, Done, Stopped, Failed, Absent, Idle, Running> value = Absent{};

    static SecondOpinionState resolve(const AgentCapabilities& capabilities, bool hasWorktree, const RunState& run);

    bool operator==(const SecondOpinionState&) const = default;
};

// The prompt a reviewing agent is given.
namespace SecondOpinionPrompt {

QString text(const QString& branch, const QString& base, const QString& findingsPath, const QString& runId);
// The same with "<this branch>", "<base branch>", "<findings file>" and
// "<run id>" in place of the run's values, as the settings show it.
QString placeholderText();

} // namespace SecondOpinionPrompt

} // namespace orlo
