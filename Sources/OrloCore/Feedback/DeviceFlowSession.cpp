/*
 * Moves a device sign-in between its states: started() takes a new code and its expiry, then
 * received() folds in each polled reply until a final state holds.
 */
#include "OrloCore/Feedback/DeviceFlowSession.h"

namespace orlo {

bool DeviceFlowSession::isTerminal() const
{
    return std::holds_alternative<DeviceFlowState::Authorized>(m_state)
           || std::holds_alternative<DeviceFlowState::Denied>(m_state)
           || std::holds_alternative<DeviceFlowState::Expired>(m_state);
}

void DeviceFlowSession::started(const QString& userCode, const QUrl& verificationURI, const QDateTime& expiresAt,
                                double interval)
{
    m_state = DeviceFlowState::AwaitingUser{userCode, verificationURI};
    m_pollInterval = interval;
    m_expiresAt = expiresAt;
}

void DeviceFlowSession::received(const DeviceFlowPollResponse& response, const QDateTime& now)
{
    if (isTerminal())
        return;
    // Tested before the reply, so a success arriving exactly at the expiry still ends as Expired
    // and its token is dropped.
    if (m_expiresAt && now >= *m_expiresAt) {
        m_state = DeviceFlowState::Expired{};
        return;
    }
    using Kind = DeviceFlowPollResponse::Kind;
    switch (response.kind) {
    case Kind::success: m_state = DeviceFlowState::Authorized{response.token}; break;
    case Kind::authorizationPending: break;
    // The increase lasts: 5 becomes 10, then 15, until started() sets the interval anew.
    case Kind::slowDown: m_pollInterval += 5; break;
    case Kind::expiredToken: m_state = DeviceFlowState::Expired{}; break;
    case Kind::accessDenied: m_state = DeviceFlowState::Denied{}; break;
    }
}

} // namespace orlo
