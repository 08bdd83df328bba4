#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Notes/ProjectNote.h"

#include <QHash>
#include <QString>

#include <mutex>

namespace orlo {

// Lists and searches one project's notes as the notes store does, reading
// again only the files whose status changed since the last read (size,
// change times, inode), so a search per keystroke does not parse the whole
// folder each time. Every call still checks the folder and lists it, so
// added, removed and edited notes show at once. Safe from any thread.
class ProjectNotesCache {
public:
    // As ProjectNotes::list (blank query) and ProjectNotes::search.
    Result<QList<ProjectNote>> search(const QString& query, const QString& projectPath);

private:
    struct Entry {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        quint64 inode = 0;
        std::optional<ProjectNote> note;
        // Lower-cased title, tags and body.
        QString searched;
    };

    std::mutex m_lock;
    QString m_root;
    QHash<QString, Entry> m_entries;
};

} // namespace orlo
