#pragma once

#include "OrloCore/Feedback/FeedbackTokenStore.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// One secret in the desktop's keyring (the Secret Service, through
// QtKeychain): the item of a service and an account. Never falls back to a
// file. Failures are logged with the service and the keyring's reason, never
// with the secret; answers come on the calling thread's event loop.
class DeviceKeychain {
public:
    DeviceKeychain(QString service, QString account);

    void load(std::function<void(std::optional<QByteArray>)> done) const;
    void save(const QByteArray& data, std::function<void(bool stored)> done) const;
    void remove(std::function<void()> done) const;

private:
    QString m_service;
    QString m_account;
};

// The tracker token in the keyring. When the keyring cannot keep it (no secret
// service runs, access refused), the token lives in memory for the process and
// save says it was not remembered; load then answers the kept copy.
class KeychainFeedbackTokenStore : public FeedbackTokenStore {
public:
    static inline const QString service = QStringLiteral("com.tovin.orlo.feedback");
    static inline const QString account = QStringLiteral("github-user-token");

    KeychainFeedbackTokenStore();

    void load(std::function<void(std::optional<QString>)> done) override;
    void save(const QString& token, std::function<void(bool remembered)> done) override;
    void clear(std::function<void()> done) override;

private:
    DeviceKeychain m_keychain;
    std::shared_ptr<std::optional<QString>> m_inMemory;
};

} // namespace orlo
