#pragma once

#include "OrloCore/Models/Workspace.h"

#include <QString>

#include <optional>

namespace orlo {

// What the user must be told about loading workspace.json.
struct WorkspaceLoadNotice {
    enum class Kind {
        corruptFileBackedUp, // the file was unreadable and was moved to path
        unsupportedSchemaVersion, // the file declares a newer schema version
    };
    Kind kind = Kind::corruptFileBackedUp;
    QString path{}; // corruptFileBackedUp: the full new path
    qint64 version = 0; // unsupportedSchemaVersion: the version found

    bool operator==(const WorkspaceLoadNotice&) const = default;

    static WorkspaceLoadNotice corruptFileBackedUp(const QString& newPath) { return {Kind::corruptFileBackedUp, newPath, 0}; }
    static WorkspaceLoadNotice unsupportedSchemaVersion(qint64 version) { return {Kind::unsupportedSchemaVersion, {}, version}; }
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
