#pragma once

#include "OrloCore/Feedback/FeedbackDraft.h"
#include "OrloCore/Feedback/FeedbackEndpoints.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace orlo {

// Where feedback goes outside the tracker's API: the repository's pages, its
// new-issue form opened in the browser with the answers filled in, and the
// support mail. Built from the build's endpoints.
class FeedbackDestination {
public:
    static constexpr int prefillLimit = 8000;
    // Ends an answer cut to fit the browser address.
    static inline const QString truncationMarker = QStringLiteral("\n\n\u2026(truncated \u2014 it was too long for a browser URL)");

    explicit FeedbackDestination(FeedbackEndpoints endpoints);

    QString owner() const;
    QString repo() const;
    QString slug() const { return m_endpoints.repository; }
    QUrl repoURL() const;
    QUrl discussionsURL() const;
    QString supportEmail() const { return m_endpoints.supportEmail; }
    // The device-verification page without its scheme, as the sign-in prompt
    // names it ("github.com/login/device").
    QString verificationPageLabel() const;

    // A mail link to the support address, with the subject unless it is blank;
    // none when the build names no support address.
    std::optional<QUrl> supportMailURL(const std::optional<QString>& subject = std::nullopt) const;

    // The tracker's new-issue form for the kind with the title and the
    // non-blank answers; answers are cut (never the title) until the address
    // has at most prefillLimit characters, else the repository's page.
    QUrl newIssueURL(FeedbackKind kind, const QMap<QString, QString>& prefill,
                     const std::optional<QString>& title = std::nullopt) const;

    // The query of the form address, each name and value percent-encoded with
    // every reserved character escaped ("+" as "%2B").
    static QString encodedQuery(const QList<std::pair<QString, QString>>& items);

private:
    std::optional<QUrl> buildURL(FeedbackKind kind, const QMap<QString, QString>& prefill,
                                 const std::optional<QString>& title) const;

    FeedbackEndpoints m_endpoints;
};

// The texts shown once an issue is filed.
struct FeedbackConfirmation {
    QString headline;
    QString body;
    QString linkLabel;

    FeedbackConfirmation(FeedbackKind kind, int issueNumber);
    bool operator==(const FeedbackConfirmation&) const = default;
};

} // namespace orlo
