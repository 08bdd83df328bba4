/*
 * Answers tracker calls from memory, running the callback before the call returns, so the cancel
 * function handed back has nothing left to end.
 */
#include "OrloCore/Feedback/FeedbackBackend.h"

namespace orlo {

FeedbackCancel FakeFeedbackBackend::submit(const QString& title, const QString& body, const QStringList& labels,
                                           std::function<void(FeedbackOutcome<FeedbackIssue>)> done)
{
    if (nextError) {
        // Disarmed before the callback runs, so a call made from inside it does not meet the same
        // error again.
        const FeedbackBackendError error = *std::exchange(nextError, std::nullopt);
        done(error);
        return [] {};
    }
    submitted.append({title, body, labels});
    // Counted after the append: the first issue is number 1, and a failed call uses up no number.
    const int number = int(submitted.size());
    done(FeedbackIssue{number, title, QUrl(m_repoURL.toString() + QStringLiteral("/issues/") + QString::number(number)), false});
    return [] {};
}

FeedbackCancel FakeFeedbackBackend::comment(int issueNumber, const QString& body,
                                            std::function<void(std::optional<FeedbackBackendError>)> done)
{
    if (nextError) {
        done(std::exchange(nextError, std::nullopt));
        return [] {};
    }
    comments[issueNumber].append(body);
    done(std::nullopt);
    return [] {};
}

FeedbackCancel FakeFeedbackBackend::searchSimilar(const QString&,
                                                  std::function<void(FeedbackOutcome<QList<FeedbackIssue>>)> done)
{
    // Counted before the error check, so failed searches count too.
    ++searches;
    if (nextError) {
        const FeedbackBackendError error = *std::exchange(nextError, std::nullopt);
        done(error);
        return [] {};
    }
    done(searchResults);
    return [] {};
}

} // namespace orlo
