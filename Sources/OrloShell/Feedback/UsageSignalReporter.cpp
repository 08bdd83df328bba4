/*
 * Posts opt-in usage events and remembers the last UTC day whose "active" event was accepted.
 * UsageSignalReporter puts its work on a queue of steps; each step checks the settings when its
 * turn comes, calls the backend and then calls next, which starts the following step.
 * SupabaseUsageBackend makes the HTTP call and reduces the reply to accepted or not.
 */
#include "OrloShell/Feedback/UsageSignalReporter.h"

#include "OrloCore/Foundation/SettingsFile.h"
#include "OrloShell/Feedback/FeedbackHttp.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace orlo {

SupabaseUsageBackend::SupabaseUsageBackend(UsageSignalConfig config, QPointer<QNetworkAccessManager> client,
                                           int timeoutMilliseconds)
    : m_config(std::move(config))
    , m_client(std::move(client))
    , m_timeoutMilliseconds(timeoutMilliseconds)
{
}

void SupabaseUsageBackend::record(UsageEventKind kind, const QString& machineId, const QString& appVersion,
                                  const QString& osVersion, std::function<void(bool)> done)
{
    QUrl url = m_config.baseURL;
    // Keeps any path of the base URL and joins with exactly one added slash if needed: "/api" and
    // "/api/" both give "/api/rest/v1/rpc/record_event".
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("rest/v1/rpc/record_event"));
    FeedbackHttp::Request request;
    request.method = "POST";
    request.url = url;
    request.timeoutMilliseconds = m_timeoutMilliseconds;
    // Only the status is looked at below, so a small cap of 65536 bytes on the reply is enough.
    request.maxReplyBytes = 64 * 1024;
    request.headers = {{"apikey", m_config.apiKey.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("machine_id"), machineId},
                                             {QStringLiteral("kind"), UsageEventKinds::rawValue(kind)},
                                             {QStringLiteral("app_version"), appVersion},
                                             {QStringLiteral("os_version"), osVersion}})
                       .toJson(QJsonDocument::Compact);
    FeedbackHttp::send(m_client, request, [done = std::move(done)](FeedbackHttp::Reply reply) {
        done(reply.answered && reply.status >= 200 && reply.status <= 299);
    });
}

UsageSignalReporter::UsageSignalReporter(QSettings* settings, std::shared_ptr<UsageBackend> backend,
                                         std::optional<QString> machineId, QString appVersion, QString osVersion,
                                         QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_backend(std::move(backend))
    , m_machineId(std::move(machineId))
    , m_appVersion(std::move(appVersion))
    , m_osVersion(std::move(osVersion))
{
}

bool UsageSignalReporter::isEnabled() const
{
    if (!m_settings)
        return false;
    const QVariant stored = m_settings->value(UsageSignalPolicy::enabledKey);
    // Only a stored boolean counts (the INI file keeps it as "true"/"false").
    std::optional<bool> value;
    // Any other stored form, such as a number or "yes", leaves value empty, and the policy then
    // decides as if no choice had been stored.
    if (stored.typeId() == QMetaType::Bool)
        value = stored.toBool();
    else if (stored.typeId() == QMetaType::QString && (stored.toString() == QLatin1String("true") || stored.toString() == QLatin1String("false")))
        value = stored.toString() == QLatin1String("true");
    return UsageSignalPolicy::isEnabled(value);
}

Status UsageSignalReporter::setEnabled(bool enabled, const QDateTime& now)
{
    Status saved;
    // The choice is written before anything is queued, because sendActive reads it back through
    // isEnabled() when its step runs.
    if (m_settings) {
        m_settings->setValue(UsageSignalPolicy::enabledKey, enabled);
        saved = SettingsFile::syncLogged(*m_settings, QStringLiteral("save the usage settings"));
    }
    if (enabled)
        enqueue([this, now](std::function<void()> next) {
            // The first event's outcome is ignored: "active" follows whether or not "first_launch"
            // was accepted. next is passed along so that the step ends only after both.
            send(UsageEventKind::firstLaunch, [this, now, next](bool) { sendActive(now, next); });
        });
    return saved;
}

void UsageSignalReporter::appBecameActive(const QDateTime& now)
{
    enqueue([this, now](std::function<void()> next) { sendActive(now, next); });
}

void UsageSignalReporter::sendActive(const QDateTime& now, std::function<void()> next)
{
    // Checked when the step runs, not when it was queued, so switching off in between stops the
    // send. Every way out of this method must call next, or the queue stands still.
    if (!isEnabled() || !m_settings) {
        next();
        return;
    }
    const QVariant last = m_settings->value(UsageSignalPolicy::lastActiveDayKey);
    const std::optional<QString> lastDay =
        last.typeId() == QMetaType::QString ? std::optional<QString>(last.toString()) : std::nullopt;
    // An earlier step has stored its accepted day by now, so a second activation on the same day
    // ends here without a send.
    if (!UsageSignalPolicy::shouldSendActive(lastDay, now)) {
        next();
        return;
    }
    QPointer<QSettings> settings = m_settings;
    send(UsageEventKind::active, [settings, now, next](bool accepted) {
        if (accepted && settings) {
            // Stores the day of the activation, not of the reply: one made at 23:59:59 UTC and
            // accepted two seconds later still marks the earlier day. A refused event stores
            // nothing, which leaves the day open for another try.
            settings->setValue(UsageSignalPolicy::lastActiveDayKey, UsageSignalPolicy::utcDay(now));
            SettingsFile::syncLogged(*settings, QStringLiteral("save the usage settings"));
        }
        next();
    });
}

void UsageSignalReporter::send(UsageEventKind kind, std::function<void(bool)> done)
{
    // Without a backend or a machine id the event counts as not accepted, so no day is marked as
    // sent.
    if (!m_backend || !m_machineId) {
        done(false);
        return;
    }
    m_backend->record(kind, *m_machineId, m_appVersion, m_osVersion, std::move(done));
}

void UsageSignalReporter::enqueue(Step step)
{
    m_queue.enqueue(std::move(step));
    if (!m_running)
        runNext();
}

void UsageSignalReporter::runNext()
{
    if (m_queue.isEmpty()) {
        m_running = false;
        emit idle();
        return;
    }
    // Stays true until the queue is found empty, so steps added meanwhile wait in line instead of
    // starting beside the running one.
    m_running = true;
    Step step = m_queue.dequeue();
    QPointer<UsageSignalReporter> self = this;
    // The next step starts from the event loop, so steps that finish at once do not nest ever
    // deeper on the stack. The guarded pointer covers a step that ends after the reporter is gone.
    step([self] {
        if (self)
            QMetaObject::invokeMethod(self, &UsageSignalReporter::runNext, Qt::QueuedConnection);
    });
}

} // namespace orlo
