#pragma once

#include "OrloCore/Feedback/FeedbackBackend.h"
#include "OrloCore/Feedback/FeedbackDestination.h"

#include <QJsonObject>
#include <QPointer>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace orlo {

namespace FeedbackHttp {
struct Reply;
}

// The tracker's REST API: files issues, adds comments and searches the
// product's repository. The token is asked for afresh before every request and
// is sent only to an https origin (or a loopback one); no request is retried.
class GitHubFeedbackBackend : public FeedbackBackend {
public:
    using TokenSource = std::function<void(std::function<void(std::optional<QString>)>)>;

    GitHubFeedbackBackend(FeedbackEndpoints endpoints, TokenSource token, QPointer<QNetworkAccessManager> client);

    FeedbackCancel submit(const QString& title, const QString& body, const QStringList& labels,
                          std::function<void(FeedbackOutcome<FeedbackIssue>)> done) override;
    FeedbackCancel comment(int issueNumber, const QString& body,
                           std::function<void(std::optional<FeedbackBackendError>)> done) override;
    FeedbackCancel searchSimilar(const QString& words,
                                 std::function<void(FeedbackOutcome<QList<FeedbackIssue>>)> done) override;

    // How a reply's status reads: none for 200-299, else the error.
    static std::optional<FeedbackBackendError> statusError(const FeedbackHttp::Reply& reply);
    // An issue object of a reply; none when a member is missing or mistyped.
    // An address that is no address reads as the repository's page.
    static std::optional<FeedbackIssue> readIssue(const QJsonObject& object, const QUrl& repoURL);

private:
    FeedbackCancel perform(const QByteArray& method, const QString& path, const QString& query,
                           const std::optional<QJsonObject>& body,
                           std::function<void(FeedbackOutcome<QByteArray>)> done);

    FeedbackEndpoints m_endpoints;
    FeedbackDestination m_destination;
    TokenSource m_token;
    QPointer<QNetworkAccessManager> m_client;
};

} // namespace orlo
