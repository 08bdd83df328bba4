#pragma once

#include "OrloCore/Models/Workspace.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// What the user must be told about loading workspace.json.
struct WorkspaceLoadNotice {
    enum class Kind {
        corruptFileBackedUp, // the file was unreadable and was moved to path
        unsupportedSchemaVersion, // the file declares a newer schema version
        panelsLeftOut, // panels of kinds unknown here were left out; the file was copied to path
        unreadable, // the file at path is there but cannot be read (reason); nothing is saved this run
    };
    Kind kind = Kind::corruptFileBackedUp;
    QString path{}; // corruptFileBackedUp, panelsLeftOut: the full new path; unreadable: the file's
    qint64 version = 0; // unsupportedSchemaVersion: the version found
    QStringList panels{}; // panelsLeftOut: each as “title” (kind)
    QString reason{}; // unreadable: why

    bool operator==(const WorkspaceLoadNotice&) const = default;

    static WorkspaceLoadNotice corruptFileBackedUp(const QString& newPath) { return {Kind::corruptFileBackedUp, newPath, 0}; }
    static WorkspaceLoadNotice unsupportedSchemaVersion(qint64 version) { return {Kind::unsupportedSchemaVersion, {}, version}; }
    static WorkspaceLoadNotice panelsLeftOut(const QString& copyPath, const QStringList& panels)
    {
        return {Kind::panelsLeftOut, copyPath, 0, panels};
    }
    static WorkspaceLoadNotice unreadable(const QString& path, const QString& reason)
    {
        return {Kind::unreadable, path, 0, {}, reason};
    }
    // The sentence that tells the user, with the copy named by fileName (an
    // unreadable file is named by its whole path).
    QString sentence(const QString& fileName) const;
};

// The result of loading workspace.json.
struct WorkspaceLoad {
    Workspace workspace{};
    std::optional<WorkspaceLoadNotice> notice{};
    // The file must not be written during this run.
    bool isReadOnly = false;

    bool operator==(const WorkspaceLoad&) const = default;

    // The sentence of the window's notice banner; nothing when there is nothing
    // to tell.
    std::optional<QString> bannerText() const;
};

} // namespace orlo
