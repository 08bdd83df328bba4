#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Models/Workspace.h"
#include "OrloShell/Workspace/WorkspaceLoad.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace orlo {

// Why workspace.json could not be decoded.
struct WorkspaceStoreError {
    enum class Kind {
        unsupportedSchemaVersion, // written by a newer version: see version
        undecodable, // not JSON, or a key missing or of the wrong type: see reason
    };
    Kind kind = Kind::undecodable;
    qint64 version = 0;
    QString reason{};

    bool operator==(const WorkspaceStoreError&) const = default;

    static WorkspaceStoreError unsupportedSchemaVersion(qint64 version)
    {
        return {Kind::unsupportedSchemaVersion, version, QStringLiteral("unsupported schema version %1").arg(version)};
    }
    static WorkspaceStoreError undecodable(const QString& reason) { return {Kind::undecodable, 0, reason}; }
};

// Turns the workspace into workspace.json and back. Stateless; called by the
// workspace controller on the main thread.
namespace WorkspaceStore {

// Pretty-printed JSON with sorted keys and escaped forward slashes. The value is
// written unchanged (its schemaVersion included).
QByteArray encode(const Workspace& workspace);

// The schema version is checked first, before the rest of the document is
// decoded: a file of a newer version is never judged by this version's rules.
// A panel of a kind unknown here is left out, and named (“title” (kind)) in
// leftOutPanels when given; the rest decodes.
std::variant<Workspace, WorkspaceStoreError> decode(const QByteArray& data, QStringList* leftOutPanels = nullptr);

// The schema version a document declares when it is newer than ours; nothing
// for a document of a supported version or one that does not say.
std::optional<qint64> newerSchemaVersion(const QByteArray& data);

// The most workspace.json may hold; a larger file is not read (it counts as
// unreadable).
constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

// Creates the folder, then replaces the file atomically with the workspace at
// schema version 2. Refuses to replace a file that declares a newer version.
Status save(const Workspace& workspace, const QString& path);

// Loads the file:
// - no file: the empty workspace, writable;
// - decoded: that workspace, writable;
// - decoded with panels of unknown kinds left out: the rest, writable, the
//   file copied to "<path>.corrupt-<time>" first and a notice naming the
//   panels and the copy (read-only when the copy cannot be written);
// - a newer schema version: the empty workspace with a notice, read-only, the
//   file untouched;
// - undecodable: moved aside to "<path>.corrupt-<time>", the empty workspace
//   with a notice naming the new path, writable;
// - undecodable and not movable: the empty workspace, read-only, so that
//   nothing overwrites the file this run;
// - present but not readable (a FIFO, a folder, a link to a device, a file
//   over maxFileBytes, one without permission): the empty workspace,
//   read-only, with a notice naming the file and why.
WorkspaceLoad load(const QString& path, const Clock& clock = Clock::system());

} // namespace WorkspaceStore

} // namespace orlo
