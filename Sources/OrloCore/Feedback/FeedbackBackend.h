#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

namespace orlo {

// An issue of the product's repository as the tracker reports it.
struct FeedbackIssue {
    int number = 0;
    QString title;
    QUrl url;
    bool isClosed = false;
    bool operator==(const FeedbackIssue&) const = default;
};

// Why a tracker request failed. `other` is a reply that succeeded but could not
// be read (the model words it as an unexpected failure).
struct FeedbackBackendError {
    enum class Kind { rejected, unauthorized, notPermitted, rateLimited, network, other };
    Kind kind = Kind::network;
    // The tracker's message for `rejected`, else what went wrong (for logs).
    QString message;

    static FeedbackBackendError of(Kind kind, QString message = {}) { return {kind, std::move(message)}; }
    bool operator==(const FeedbackBackendError&) const = default;
};

template <class T>
using FeedbackOutcome = std::variant<T, FeedbackBackendError>;

// Ends a request still under way; its callback is then not called.
using FeedbackCancel = std::function<void()>;

// The seam to the issue tracker. Calls answer through their callback on the
// thread that made them, never with an exception.
class FeedbackBackend {
public:
    virtual ~FeedbackBackend() = default;
    virtual FeedbackCancel submit(const QString& title, const QString& body, const QStringList& labels,
                                  std::function<void(FeedbackOutcome<FeedbackIssue>)> done) = 0;
    // No error: the comment was added.
    virtual FeedbackCancel comment(int issueNumber, const QString& body,
                                   std::function<void(std::optional<FeedbackBackendError>)> done) = 0;
    virtual FeedbackCancel searchSimilar(const QString& words,
                                         std::function<void(FeedbackOutcome<QList<FeedbackIssue>>)> done) = 0;
};

// An in-memory tracker: records what it is sent and answers at once. One armed
// error fails exactly the next call.
class FakeFeedbackBackend : public FeedbackBackend {
public:
    struct Submission {
        QString title;
        QString body;
        QStringList labels;
        bool operator==(const Submission&) const = default;
    };

    explicit FakeFeedbackBackend(QUrl repoURL = QUrl(QStringLiteral("https://github.invalid/owner/repo")))
        : m_repoURL(std::move(repoURL))
    {
    }

    QList<Submission> submitted;
    QMap<int, QStringList> comments;
    QList<FeedbackIssue> searchResults;
    std::optional<FeedbackBackendError> nextError;
    int searches = 0;

    FeedbackCancel submit(const QString& title, const QString& body, const QStringList& labels,
                          std::function<void(FeedbackOutcome<FeedbackIssue>)> done) override;
    FeedbackCancel comment(int issueNumber, const QString& body,
                           std::function<void(std::optional<FeedbackBackendError>)> done) override;
    FeedbackCancel searchSimilar(const QString& words,
                                 std::function<void(FeedbackOutcome<QList<FeedbackIssue>>)> done) override;

private:
    QUrl m_repoURL;
};

} // namespace orlo
