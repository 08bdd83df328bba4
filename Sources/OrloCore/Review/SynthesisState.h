#pragma once

#include "OrloCore/Review/FindingStream.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace orlo {

// Where the pass that turns a walk's decisions into one instruction stands,
// and what the agent review page shows of it.
struct SynthesisState {
    struct RunState {
        struct Ready {
            QString text; // as the agent wrote it
            bool operator==(const Ready&) const = default;
        };
        struct Failed {
            QString reason; // possibly empty
            bool operator==(const Failed&) const = default;
        };
        struct NotRun {
            bool operator==(const NotRun&) const = default;
        };
        struct Running {
            bool operator==(const Running&) const = default;
        };
        std::variant<Ready, Failed, NotRun, Running> value = NotRun{};

        static RunState ready(QString text) { return {Ready{std::move(text)}}; }
        static RunState failed(QString reason) { return {Failed{std::move(reason)}}; }
        static RunState notRun() { return {NotRun{}}; }
        static RunState running() { return {Running{}}; }
        bool isRunning() const { return std::holds_alternative<Running>(value); }
        bool operator==(const RunState&) const = default;
    };

    struct Idle {
        qsizetype undecided = 0;
        bool operator==(const Idle&) const = default;
    };
    using Ready = RunState::Ready;
    using Failed = RunState::Failed;
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    using Running = RunState::Running;

    std::variant<Idle, Ready, Failed, Absent, Running> value = Absent{};

    // Absent without findings or while the reviewer still writes; a blank
    // failure reads "The reviewer produced nothing readable.".
    static SynthesisState resolve(const std::optional<FindingStream>& stream, const RunState& run, qsizetype undecided);

    bool operator==(const SynthesisState&) const = default;
};

// What the user can do with a finished instruction, in the order offered.
namespace SynthesisActions {
enum class Action { copy, addAsNext, run };
const QList<Action>& allCases();
} // namespace SynthesisActions

} // namespace orlo
