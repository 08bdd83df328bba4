#pragma once

#include "Orlo/Environment/SessionRefreshSignal.h"
#include "OrloCore/Foundation/Clock.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace orlo {

// What the application does once a second, in this order: read the prompts
// off the terminal screens; refresh the session list when its liveness
// deadline has passed, else only the activity presentation; advance the close
// hand-offs; settle the quit hand-off once its deadline is strictly past; let
// dictation stop on silence; feed the resource meter (told whether the
// application is hidden); and on the first tick and every fifth after it, the
// slower git and pull-request facts. Nothing here waits for a fetch: each
// step starts its own work. Every step is optional. Main thread only.
class EnvironmentTick {
public:
    struct Steps {
        std::function<void()> refreshApprovalAttention;
        std::function<std::optional<QDateTime>()> nextLivenessRefreshAt;
        std::function<void()> refreshSessions;
        std::function<void()> refreshActivityPresentation;
        std::function<void(const QDateTime& now)> advanceCloseHandoffs;
        std::function<std::optional<QDateTime>()> quitDeadline;
        std::function<void()> settleQuit;
        std::function<void()> advanceDictation;
        // No registered window is exposed.
        std::function<bool()> isOccluded;
        std::function<void(bool occluded)> sampleResources;
        std::function<void()> slowWork;
        Clock clock;
    };

    explicit EnvironmentTick(Steps steps) : m_steps(std::move(steps)) {}

    void run();

private:
    Steps m_steps;
    TickDivider m_slowRefresh;
};

} // namespace orlo
