#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Usage/UsageSignalPolicy.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQueue>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QSettings;

namespace orlo {

// Sends one usage count as a call of the service's "record_event" function:
// four text members, the service key as "apikey", five seconds, no retry.
class SupabaseUsageBackend : public UsageBackend {
public:
    SupabaseUsageBackend(UsageSignalConfig config, QPointer<QNetworkAccessManager> client, int timeoutMilliseconds = 5000);

    void record(UsageEventKind kind, const QString& machineId, const QString& appVersion, const QString& osVersion,
                std::function<void(bool accepted)> done) override;

private:
    UsageSignalConfig m_config;
    QPointer<QNetworkAccessManager> m_client;
    int m_timeoutMilliseconds;
};

// Tells the maker, only once the user switched it on, that an installation
// started counting and on which UTC days it was used. Calls run one at a time,
// in the order they were made, so overlapping activations never count a day
// twice. Failures are dropped silently; an unaccepted day is tried again at
// the next activation. Main thread; no call blocks it.
class UsageSignalReporter : public QObject {
    Q_OBJECT

public:
    UsageSignalReporter(QSettings* settings, std::shared_ptr<UsageBackend> backend, std::optional<QString> machineId,
                        QString appVersion, QString osVersion, QObject* parent = nullptr);

    // Whether a sender exists at all (a configured service).
    bool hasBackend() const { return m_backend != nullptr; }
    bool isEnabled() const;
    // Stores the choice at once (the outcome says whether the settings file
    // took it); switched on, sends "first_launch", then today's "active"
    // unless one was accepted today.
    Status setEnabled(bool enabled, const QDateTime& now);
    void appBecameActive(const QDateTime& now);

signals:
    // The queue ran dry (tests wait for it).
    void idle();

private:
    using Step = std::function<void(std::function<void()> next)>;
    void enqueue(Step step);
    void runNext();
    void sendActive(const QDateTime& now, std::function<void()> next);
    void send(UsageEventKind kind, std::function<void(bool)> done);

    QPointer<QSettings> m_settings;
    std::shared_ptr<UsageBackend> m_backend;
    std::optional<QString> m_machineId;
    QString m_appVersion;
    QString m_osVersion;
    QQueue<Step> m_queue;
    bool m_running = false;
};

} // namespace orlo
