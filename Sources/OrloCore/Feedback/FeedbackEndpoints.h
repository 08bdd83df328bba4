#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace orlo {

// Where feedback and usage counts go: deployment values of a build, empty in
// builds that name no tracker or usage service.
struct FeedbackEndpoints {
    // The tracker's web origin ("https://github.com") and API origin
    // ("https://api.github.com").
    QString webOrigin;
    QString apiOrigin;
    // "<owner>/<repo>" of the product's public repository.
    QString repository;
    // The OAuth client identifier of the application.
    QString clientId;
    QString supportEmail;
    // The usage-count service's base address and key.
    QString usageUrl;
    QString usageKey;

    // The information-dictionary keys the values are read from.
    static inline const QString webOriginKey = QStringLiteral("OrloTrackerWebOrigin");
    static inline const QString apiOriginKey = QStringLiteral("OrloTrackerAPIOrigin");
    static inline const QString repositoryKey = QStringLiteral("OrloTrackerRepository");
    static inline const QString clientIdKey = QStringLiteral("OrloTrackerClientID");
    static inline const QString supportEmailKey = QStringLiteral("OrloSupportEmail");
    static inline const QString usageUrlKey = QStringLiteral("OrloSupabaseURL");
    static inline const QString usageKeyKey = QStringLiteral("OrloSupabaseKey");

    static FeedbackEndpoints from(const QVariantMap& info);

    // A tracker is configured: both origins form addresses and the repository
    // reads "<owner>/<repo>".
    bool hasTracker() const;
    bool hasSupport() const { return !supportEmail.trimmed().isEmpty(); }

    // Whether a token may go to an origin: https, or plain http to the loopback
    // interface (the stand-ins of tests).
    static bool mayCarryToken(const QUrl& origin);
    // Whether an address the tracker hands over may be opened: https only.
    static bool mayOpen(const QUrl& address);

    bool operator==(const FeedbackEndpoints&) const = default;
};

} // namespace orlo
