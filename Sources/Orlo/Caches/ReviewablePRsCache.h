#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Git/PRStatus.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orlo {

// Each repository's open pull requests that wait for the user: those the
// user wrote and those whose review is asked of them. A repository is asked
// at most once per time-to-live and never twice at a time, off the main
// thread. Only an answer replaces a list: when gh fails (missing, signed out,
// an error, unreadable output, past its time-out) the previous list stays and
// the repository is asked again after the time-to-live, except when gh said
// it is not signed in: then neither it nor the repositories waiting their
// turn are asked again until gh's sign-in changed or a refresh is forced.
// A failure is logged once a repository while it repeats, "not signed in"
// once a sign-in. A few repositories are asked at a time, the others
// wait their turn, so a workspace of thousands keeps the caches' pool free for
// the other caches and the answers come back a few at a time. Entries are
// never removed; `changed` fires when a stored list changes. Main thread only.
class ReviewablePRsCache : public QObject {
    Q_OBJECT

public:
    struct Facts {
        // Called off the main thread; block while gh runs.
        std::function<Result<QList<PRStatus>>(const QString& repoPath)> authoredPRs;
        std::function<Result<QList<PRStatus>>(const QString& repoPath)> reviewRequestedPRs;
        // Whether a failure is gh saying it is not signed in.
        std::function<bool(const QString& reason)> isSignedOut;
        // Changes when gh's sign-in does (asked on the main thread).
        std::function<QString()> signInStamp;
        // gh's answers.
        static Facts live();
    };

    static constexpr double defaultTtlSeconds = 180;
    // How many repositories are asked at a time.
    static constexpr int maxFetchesAtOnce = 4;

    explicit ReviewablePRsCache(Facts facts, double ttlSeconds = defaultTtlSeconds, Clock clock = Clock::system(),
                                QObject* parent = nullptr);

    // Repository path -> its last answered list, whatever its age; a
    // repository never answered is absent.
    QHash<QString, QList<PRStatus>> prsByRepo() const;
    // Asks for each path that is not in flight (asked and not answered yet)
    // and, unless forced, not fresher than the time-to-live; returns at once.
    void refresh(const QStringList& repoPaths, bool force = false);
    bool isInFlight(const QString& repoPath) const { return m_inFlight.contains(repoPath); }

    // The authored list, then the requested pull requests whose numbers it
    // does not hold yet, each number once.
    static QList<PRStatus> merge(const QList<PRStatus>& authored, const QList<PRStatus>& requested);

signals:
    void changed();

private:
    struct Entry {
        // None while no fetch has been answered.
        std::optional<QList<PRStatus>> prs;
        QDateTime fetchedAt;
        // gh's sign-in as it was when gh said it is not signed in.
        std::optional<QString> signedOutAt;
        // The reason of the last failure since the last answer, other than
        // being signed out.
        std::optional<QString> lastFailure;
    };

    void record(const QString& repoPath, Result<QList<PRStatus>> fetched);
    // Starts the waiting fetches while fewer than the most at once run.
    void fetchWaiting();
    QString signInStamp() const;

    QHash<QString, Entry> m_entries;
    QSet<QString> m_inFlight;
    QStringList m_waiting;
    int m_fetching = 0;
    // The sign-in for which gh's "not signed in" was last logged.
    std::optional<QString> m_signedOutTold;
    double m_ttl;
    Facts m_facts;
    Clock m_clock;
};

} // namespace orlo
