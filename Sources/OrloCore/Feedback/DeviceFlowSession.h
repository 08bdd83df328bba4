#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace orlo {

// One reply of the tracker's token endpoint while the user approves the device.
struct DeviceFlowPollResponse {
    enum class Kind { success, authorizationPending, slowDown, expiredToken, accessDenied };
    Kind kind = Kind::authorizationPending;
    QString token; // success only

    static DeviceFlowPollResponse success(QString token) { return {Kind::success, std::move(token)}; }
    static DeviceFlowPollResponse pending() { return {Kind::authorizationPending, {}}; }
    bool operator==(const DeviceFlowPollResponse&) const = default;
};

// Where a device sign-in stands.
struct DeviceFlowState {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    // The user must enter the code on the verification page.
    struct AwaitingUser {
        QString userCode;
        QUrl verificationURI;
        bool operator==(const AwaitingUser&) const = default;
    };
    struct Authorized {
        QString token;
        bool operator==(const Authorized&) const = default;
    };
    struct Denied {
        bool operator==(const Denied&) const = default;
    };
    // The code ran out, by the tracker's word or by the local clock.
    struct Expired {
        bool operator==(const Expired&) const = default;
    };
    using Value = std::variant<Idle, AwaitingUser, Authorized, Denied, Expired>;
};

// The device sign-in folded from the tracker's replies: its state, the least
// wait between polls and the local expiry. A plain value; one task owns it.
class DeviceFlowSession {
public:
    const DeviceFlowState::Value& state() const { return m_state; }
    double pollInterval() const { return m_pollInterval; }
    const std::optional<QDateTime>& expiresAt() const { return m_expiresAt; }
    bool isTerminal() const;
    bool isAwaitingUser() const { return std::holds_alternative<DeviceFlowState::AwaitingUser>(m_state); }

    // A code was issued: awaiting the user, from any state.
    void started(const QString& userCode, const QUrl& verificationURI, const QDateTime& expiresAt, double interval);
    // One reply at now: ignored once terminal; at or past the expiry the
    // session expires whatever the reply; a slow-down adds five seconds.
    void received(const DeviceFlowPollResponse& response, const QDateTime& now);

    bool operator==(const DeviceFlowSession&) const = default;

private:
    DeviceFlowState::Value m_state = DeviceFlowState::Idle{};
    double m_pollInterval = 5;
    std::optional<QDateTime> m_expiresAt;
};

} // namespace orlo
