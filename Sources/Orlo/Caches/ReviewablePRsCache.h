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
// it is not signed in: then it is asked again only once gh's sign-in changed
// or a refresh is forced. Entries are never removed; `changed` fires when a
// list is stored. Main thread only.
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

    explicit ReviewablePRsCache(Facts facts, double ttlSeconds = defaultTtlSeconds, Clock clock = Clock::system(),
                                QObject* parent = nullptr);

    // Repository path -> its last answered list, whatever its age; a
    // repository never answered is absent.
    QHash<QString, QList<PRStatus>> prsByRepo() const;
    // Starts a fetch for each path that is not in flight and, unless forced,
    // not fresher than the time-to-live; returns at once.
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
    };

    void record(const QString& repoPath, Result<QList<PRStatus>> fetched);
    QString signInStamp() const;

    QHash<QString, Entry> m_entries;
    QSet<QString> m_inFlight;
    double m_ttl;
    Facts m_facts;
    Clock m_clock;
};

} // namespace orlo
