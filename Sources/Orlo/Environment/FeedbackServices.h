#pragma once

#include "OrloCore/Feedback/FeedbackDestination.h"
#include "OrloCore/Feedback/FeedbackEndpoints.h"
#include "OrloShell/Feedback/DeviceFlowPoller.h"
#include "OrloShell/Feedback/FeedbackModel.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QSettings;

namespace orlo {

class FeedbackTokenStore;
class UsageSignalReporter;

// What feedback and usage counts need, built once per process from the build's
// deployment values: the tracker's addresses, one HTTP client, the token store
// (the keyring, or memory for the process when it cannot keep the token) and
// the usage reporter, present only when the build names a usage service.
class FeedbackServices : public QObject {
    Q_OBJECT

public:
    // info: the build's dictionary (version, bundle identifier, endpoints).
    FeedbackServices(const QVariantMap& info, QSettings* settings, std::optional<QString> machineId,
                     std::shared_ptr<FeedbackTokenStore> tokenStore, QObject* parent = nullptr);
    ~FeedbackServices() override;

    const FeedbackEndpoints& endpoints() const { return m_endpoints; }
    FeedbackDestination destination() const { return FeedbackDestination(m_endpoints); }
    bool hasTracker() const { return m_endpoints.hasTracker(); }
    QNetworkAccessManager* network() const;
    std::shared_ptr<FeedbackTokenStore> tokenStore() const { return m_tokenStore; }
    DeviceFlowPoller poller() const;
    // The running version ("unknown" when the build has none) and build.
    QString appVersion() const { return m_appVersion; }
    std::optional<QString> buildNumber() const { return m_build; }

    // A model for one presentation of the feedback sheet: the tracker's API
    // backend reading the token before every request, the token store, and
    // for a bug report the version and system line.
    FeedbackModel* makeModel(FeedbackKind kind, std::function<void(const QUrl&)> openUrl, QObject* parent) const;

    // None without a configured usage service: then nothing is ever sent and
    // the switch is not offered.
    UsageSignalReporter* usageReporter() const { return m_usageReporter; }
    // Counts the start, and every later activation of the application.
    void startUsageCounting();

private:
    FeedbackEndpoints m_endpoints;
    QString m_appVersion;
    std::optional<QString> m_build;
    std::shared_ptr<FeedbackTokenStore> m_tokenStore;
    QNetworkAccessManager* m_network = nullptr;
    UsageSignalReporter* m_usageReporter = nullptr;
    bool m_counting = false;
};

} // namespace orlo
