/*
 * Compares human review records with the loaded commit and words the outcome as one sentence.
 * state() scans the records for a single file, while summary() indexes them once for a whole diff;
 * both decide through stateOf(), so they agree on a file. disclosure() works from the counts
 * alone.
 */
#include "OrloCore/Review/ReviewProgress.h"

#include "OrloCore/Review/EditorLink.h"

#include <QHash>

namespace orlo::ReviewProgress {

namespace {

FileState stateOf(const FileReviewRecord* record, const std::optional<QString>& currentSha)
{
    if (!record)
        return FileState::unseen;
    // Without a loaded commit there is nothing to be stale against, so having a record is enough.
    if (!currentSha || currentSha->isEmpty())
        return FileState::seen;
    return record->seenSha == *currentSha ? FileState::seen : FileState::stale;
}

} // namespace

FileState state(const DiffFile& file, const QList<FileReviewRecord>& records, const std::optional<QString>& currentSha)
{
    for (const FileReviewRecord& record : records) {
        if (record.path == file.path && record.author == QStringView(ReviewAuthor::human))
            return stateOf(&record, currentSha);
    }
    return FileState::unseen;
}

Summary summary(const QList<DiffFile>& files, const QList<FileReviewRecord>& records,
                const std::optional<QString>& currentSha)
{
    // One pass over the records: the first human record of each path.
    QHash<QString, const FileReviewRecord*> firstHuman;
    for (const FileReviewRecord& record : records) {
        // The pointers refer into the caller's list, which is not changed while this runs. Later
        // human records of a path are ignored, as in state().
        if (record.author == QStringView(ReviewAuthor::human) && !firstHuman.contains(record.path))
            firstHuman.insert(record.path, &record);
    }
    Summary result;
    result.total = files.size();
    for (const DiffFile& file : files) {
        // A path without a human record yields a null pointer, which stateOf() takes as unseen.
        switch (stateOf(firstHuman.value(file.path), currentSha)) {
        case FileState::seen:
            ++result.seen;
            break;
        case FileState::stale:
            ++result.stale;
            break;
        // Not counted here because Summary derives it: 5 files with 2 seen and 1 stale leave 2
        // unseen.
        case FileState::unseen:
            break;
        }
    }
    return result;
}

std::optional<QString> disclosure(const Summary& summary)
{
    const qsizetype unseen = summary.unseen();
    const qsizetype stale = summary.stale;
    const QString total = QString::number(summary.total);
    if (unseen <= 0 && stale <= 0)
        return std::nullopt;
    // With 5 files, 4 seen and 1 stale, this reads "1 of these 5 files changed since you read
    // them."
    if (unseen <= 0)
        return QString::number(stale) + QStringLiteral(" of these ") + total
            + QStringLiteral(" files changed since you read them.");
    // The verb follows the unseen count, not the total: "1 of these 5 files hasn't been looked
    // at".
    const QString clause = QString::number(unseen) + QStringLiteral(" of these ") + total + QStringLiteral(" files ")
        + (unseen == 1 ? QStringLiteral("hasn't") : QStringLiteral("haven't")) + QStringLiteral(" been looked at");
    if (stale <= 0)
        return clause + u'.';
    return clause + QStringLiteral(", and ") + QString::number(stale) + QStringLiteral(" changed since you read them.");
}

} // namespace orlo::ReviewProgress
