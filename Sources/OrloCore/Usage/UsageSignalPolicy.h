#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace orlo {

// The two usage counts, by their names on the wire.
enum class UsageEventKind { firstLaunch, active };

namespace UsageEventKinds {
QString rawValue(UsageEventKind kind); // "first_launch", "active"
std::optional<UsageEventKind> fromRawValue(const QString& raw);
} // namespace UsageEventKinds

// A sender of usage counts; done(true) when the service accepted the event.
class UsageBackend {
public:
    virtual ~UsageBackend() = default;
    virtual void record(UsageEventKind kind, const QString& machineId, const QString& appVersion,
                        const QString& osVersion, std::function<void(bool accepted)> done) = 0;
};

// Whether this build has a usage service: only the shipping identifier with a
// service address and key sends anything.
struct UsageSignalConfig {
    QUrl baseURL;
    QString apiKey;

    static inline const QString shippingBundleIdentifier = QStringLiteral("com.tovin.orlo");
    static inline const QString urlKey = QStringLiteral("OrloSupabaseURL");
    static inline const QString apiKeyKey = QStringLiteral("OrloSupabaseKey");

    static std::optional<UsageSignalConfig> from(const QVariantMap& info, const std::optional<QString>& bundleIdentifier);
    bool operator==(const UsageSignalConfig&) const = default;
};

// The preference keys and the day arithmetic of usage counts.
namespace UsageSignalPolicy {
inline const QString enabledKey = QStringLiteral("usageSignal.enabled");
inline const QString lastActiveDayKey = QStringLiteral("usageSignal.lastActiveDay");
// Only a stored true switches counting on.
bool isEnabled(const std::optional<bool>& stored);
// "YYYY-MM-DD" of the time's calendar day in UTC.
QString utcDay(const QDateTime& time);
bool shouldSendActive(const std::optional<QString>& lastSentDay, const QDateTime& now);
} // namespace UsageSignalPolicy

} // namespace orlo
