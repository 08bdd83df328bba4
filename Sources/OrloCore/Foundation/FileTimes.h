#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace orlo {

// Modification times of many files in few folders, read through a handle kept
// open on each folder, so a check costs no walk of the whole path. Each
// folder's handle is checked against its path once per round: a folder moved
// away and replaced is opened again. Not for several threads at once.
class FileTimes {
public:
    // Where a file is: its folder's slot here and its name in that folder.
    struct Location {
        qsizetype folder = -1;
        QByteArray name;
    };

    FileTimes() = default;
    ~FileTimes();
    FileTimes(const FileTimes&) = delete;
    FileTimes& operator=(const FileTimes&) = delete;

    Location locate(const QString& path);
    // Starts a round: each folder's handle is checked on its first use in it.
    void newRound() { ++m_round; }
    // The modification time in nanoseconds, following a link as stat(2)
    // does; none when it cannot be had.
    std::optional<qint64> modified(const Location& location);

private:
    struct Folder {
        QByteArray path;
        int handle = -1;
        dev_t device = 0;
        ino_t inode = 0;
        quint64 checkedInRound = 0;
    };

    bool open(Folder& folder);

    QList<Folder> m_folders;
    QHash<QString, qsizetype> m_slots;
    quint64 m_round = 1;
};

} // namespace orlo
