#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Models/Workspace.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// The agent panels that were still running when the application quit for an
// update, kept in pending-restore.json so they are woken at the next start.
struct PendingRestoreMarker {
    QStringList panelIds{};

    bool operator==(const PendingRestoreMarker&) const = default;

    // {"panelIds":[...]}, compact.
    QByteArray encode() const;
    // "panelIds" (an array of strings) is required; other keys are ignored.
    static Result<PendingRestoreMarker> decode(const QByteArray& data);

    // The folder of workspace.json followed by "/pending-restore.json".
    static QString defaultPath(const QString& workspacePath);

    // At quit: writes the ids atomically, or deletes the file when there are
    // none. Failures are logged and otherwise ignored.
    static void write(const QStringList& livePanelIds, const QString& path);

    // At start: reads the file, deletes it before anything is woken (a marker is
    // used at most once), then decodes it. Nothing when the file is missing,
    // unreadable or malformed.
    static std::optional<PendingRestoreMarker> take(const QString& path);
    // Larger markers are not read.
    static constexpr qint64 maximumFileSize = 4 * 1024 * 1024;

    // The listed panels that still exist and are agent panels, in list order.
    QStringList panelsToWake(const Workspace& workspace) const;

    // The console lines that record a restore: nothing when the marker named no
    // panel; the "none could be woken" line when it named some and none woke.
    static std::optional<QString> failureLogLine(qsizetype named, qsizetype woken);
    static std::optional<QString> restoredLogLine(qsizetype woken);
};

} // namespace orlo
