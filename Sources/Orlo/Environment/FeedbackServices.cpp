/*
 * Holds what feedback and usage counting share: the endpoints, the version, the token store and
 * one network manager. The constructor reads them from the build's facts and creates a usage
 * reporter only if those facts configure one. Pollers and feedback models are made on request from
 * the same values, and counting begins with startUsageCounting.
 */
#include "Orlo/Environment/FeedbackServices.h"

#include "OrloCore/Usage/UsageSignalPolicy.h"
#include "OrloShell/Feedback/GitHubFeedbackBackend.h"
#include "OrloShell/Feedback/UsageSignalReporter.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>

namespace orlo {

namespace {

// A value of another type counts as missing; it is not converted to text.
std::optional<QString> textAt(const QVariantMap& info, const QString& key)
{
    const QVariant value = info.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

FeedbackServices::FeedbackServices(const QVariantMap& info, QSettings* settings, std::optional<QString> machineId,
                                   std::shared_ptr<FeedbackTokenStore> tokenStore, QObject* parent)
    : QObject(parent)
    , m_endpoints(FeedbackEndpoints::from(info))
    , m_appVersion(textAt(info, QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown")))
    , m_build(textAt(info, QStringLiteral("CFBundleVersion")))
    , m_tokenStore(std::move(tokenStore))
    , m_network(new QNetworkAccessManager(this))
{
    // Without a usage configuration the reporter stays null, and startUsageCounting returns at
    // once.
    if (const std::optional<UsageSignalConfig> config =
            UsageSignalConfig::from(info, textAt(info, QStringLiteral("CFBundleIdentifier")))) {
        m_usageReporter = new UsageSignalReporter(settings, std::make_shared<SupabaseUsageBackend>(*config, m_network),
                                                  std::move(machineId), m_appVersion, OSVersionName::running(), this);
    }
}

FeedbackServices::~FeedbackServices() = default;

QNetworkAccessManager* FeedbackServices::network() const
{
    return m_network;
}

DeviceFlowPoller FeedbackServices::poller() const
{
    return DeviceFlowPoller(m_endpoints.clientId, QUrl(m_endpoints.webOrigin), m_network);
}

FeedbackModel* FeedbackServices::makeModel(FeedbackKind kind, std::function<void(const QUrl&)> openUrl, QObject* parent) const
{
    // The backend's callback holds its own share of the token store instead of pointing at this
    // object, and loads the token each time it is asked.
    std::shared_ptr<FeedbackTokenStore> tokens = m_tokenStore;
    auto backend = std::make_shared<GitHubFeedbackBackend>(
        m_endpoints,
        [tokens](std::function<void(std::optional<QString>)> done) { tokens->load(std::move(done)); }, m_network);
    // Only a bug report starts with details of the system. The "unknown" set by the constructor is
    // turned back into no version here, so it is not passed on as a real one.
    const QMap<QString, QString> prefill =
        kind == FeedbackKind::bug
            ? FeedbackPrefill::environment(m_appVersion == QLatin1String("unknown") ? std::nullopt : std::optional<QString>(m_appVersion),
                                           m_build, OSVersionName::running())
            : QMap<QString, QString>();
    return new FeedbackModel(kind, {backend, m_tokenStore, destination(), std::move(openUrl)}, prefill, parent);
}

void FeedbackServices::startUsageCounting()
{
    // A second call must not connect again, or each activation would be reported twice.
    if (m_counting || !m_usageReporter)
        return;
    m_counting = true;
    // Reported directly, as the application may be active already and then no state change would
    // announce it.
    m_usageReporter->appBecameActive(QDateTime::currentDateTimeUtc());
    // Without a GUI application there are no state changes to follow, and the report above is the
    // only one.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QPointer<UsageSignalReporter> reporter = m_usageReporter;
        connect(app, &QGuiApplication::applicationStateChanged, this, [reporter](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && reporter)
                reporter->appBecameActive(QDateTime::currentDateTimeUtc());
        });
    }
}

} // namespace orlo
