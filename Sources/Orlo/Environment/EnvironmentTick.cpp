/*
 * Runs one tick's steps in a fixed order on the calling thread, skipping those not set.
 */
#include "Orlo/Environment/EnvironmentTick.h"

namespace orlo {

namespace {

// Calls whose argument types differ from the step's name them explicitly, as deduction would fail.
template <class... Args>
void call(const std::function<void(Args...)>& step, Args... args)
{
    if (step)
        step(args...);
}

template <class T>
std::optional<T> ask(const std::function<std::optional<T>()>& question)
{
    return question ? question() : std::nullopt;
}

} // namespace

void EnvironmentTick::run()
{
    call(m_steps.refreshApprovalAttention);

    // A deadline reached exactly counts as due here, unlike the quit deadline below.
    if (const std::optional<QDateTime> due = ask(m_steps.nextLivenessRefreshAt); due && m_steps.clock.now() >= *due)
        call(m_steps.refreshSessions); // presents the activity itself
    else
        call(m_steps.refreshActivityPresentation);

    call<const QDateTime&>(m_steps.advanceCloseHandoffs, m_steps.clock.now());
    if (const std::optional<QDateTime> deadline = ask(m_steps.quitDeadline); deadline && m_steps.clock.now() > *deadline)
        call(m_steps.settleQuit);
    call(m_steps.advanceDictation);
    // Without an occlusion test the application counts as visible.
    call<bool>(m_steps.sampleResources, m_steps.isOccluded && m_steps.isOccluded());

    if (m_slowRefresh.advance())
        call(m_steps.slowWork);
}

} // namespace orlo
