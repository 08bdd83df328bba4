/*
 * Answers a notes query from parsed notes kept in memory, keyed by file name and valid for one
 * resolved folder. A call resolves the folder, compares the status of its note files with the
 * stored entries, parses those that differ, then filters and sorts. One mutex is held from the
 * folder comparison to the finished list, so concurrent searches run one after another.
 */
#include "ProjectNotesCache.h"

#include "OrloCore/Notes/ProjectNotes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

namespace orlo {

Result<QList<ProjectNote>> ProjectNotesCache::search(const QString& query, const QString& projectPath)
{
    const Result<std::optional<QString>> folder = ProjectNotes::readableFolder(projectPath);
    if (!folder)
        return Failure{folder.reason()};
    if (!*folder)
        return QList<ProjectNote>{};
    const QString root = **folder;

    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_root != root) {
        m_root = root;
        m_entries.clear();
    }
    // Entries still in use move here from m_entries. What stays behind belongs to files that are
    // gone, and is dropped when kept replaces the map.
    QHash<QString, Entry> kept;
    QList<const Entry*> listed;
    for (const QString& name : QDir(root).entryList(QDir::Files | QDir::System, QDir::NoSort)) {
        if (!ProjectNotes::isNoteName(name))
            continue;
        struct stat info;
        if (::lstat(QFile::encodeName(root + QLatin1Char('/') + name).constData(), &info) != 0)
            continue;
        Entry entry = m_entries.take(name);
        const qint64 modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        const qint64 changed = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        if (entry.size != info.st_size || entry.modifiedNs != modified || entry.changedNs != changed
            || entry.inode != quint64(info.st_ino)) {
            // The status was taken before this read, so a write in between leaves the older status
            // stored and the next call reads again. A file that is not a note is kept with an
            // empty note, which spares parsing it again until it changes.
            entry = Entry{info.st_size, modified, changed, quint64(info.st_ino), ProjectNotes::readNote(root, name), {}};
            if (entry.note)
                entry.searched = ProjectNotes::searchedText(*entry.note);
        }
        kept.insert(name, std::move(entry));
    }
    m_entries = std::move(kept);

    const QStringList terms = ProjectNotes::searchTerms(query);
    QList<ProjectNote> notes;
    for (const Entry& entry : std::as_const(m_entries)) {
        if (!entry.note)
            continue;
        if (std::all_of(terms.begin(), terms.end(), [&](const QString& term) { return entry.searched.contains(term); }))
            notes.append(*entry.note);
    }
    ProjectNotes::sortNotes(notes);
    return notes;
}

} // namespace orlo
