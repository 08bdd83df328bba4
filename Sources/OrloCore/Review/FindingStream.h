#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// How urgent a finding is; ordered most urgent first.
enum class FindingPriority { mustFix, shouldFix, couldFix };

// "mustFix", "shouldFix", "couldFix".
QString findingPriorityText(FindingPriority priority);
// Only the three exact texts give a priority.
std::optional<FindingPriority> findingPriorityFromText(const QString& text);
const QList<FindingPriority>& allFindingPriorities();

// One finding of one review run.
struct ReviewFinding {
    // The writer's identifier within its run (for example "f1"); not unique.
    QString id;
    // Repository-relative, as the writer gave it.
    QString path;
    std::optional<qint64> line;
    FindingPriority priority = FindingPriority::mustFix;
    // Unchecked (the review instructions ask for 0 to 5).
    qint64 confidence = 0;
    QString whatIFound;
    QString whyItMatters;
    QString triggerAndEffect;
    std::optional<QString> suggestedFix;
    // From the stream's start record.
    QString author;
    QString sha;
    // When the read that produced it ran.
    QDateTime createdAt;

    bool operator==(const ReviewFinding&) const = default;
};

// The findings of one review run as read from the file a reviewing agent
// appends to, one JSON object per line: a start record, findings, and a done
// record when it finished.
struct FindingStream {
    enum class Completion { running, finished, abandoned };

    // The only start-record version that is read.
    static constexpr qint64 currentVersion = 2;

    QString sha;
    QString author;
    QString runId;
    // The paths the done record lists; empty until it is read.
    QStringList covered;
    QList<ReviewFinding> findings;
    // Non-blank lines after the start record that were neither a finding nor
    // a done record.
    int unreadableLines = 0;
    Completion completion = Completion::running;

    // Reads the whole text of a findings file; none without a valid start
    // record on its first non-blank line. A last line that does not end in "}"
    // is still being written and is left out. `now` is every finding's time.
    static std::optional<FindingStream> parse(const QString& text, const QDateTime& now);
    static std::optional<FindingStream> parse(const QString& text);

    // A copy that is abandoned when the flag is set and it was running.
    FindingStream marking(bool abandoned) const;

    bool operator==(const FindingStream&) const = default;
};

} // namespace orlo
