#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloShell/Launch/PanelProcessRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace orlo {

// The content of runtime.json: one record per running panel process, in the
// order they were added.
struct RuntimeState {
    QList<PanelProcessRecord> panels;

    bool operator==(const RuntimeState&) const = default;

    QByteArray encode() const; // compact JSON {"panels": [...]}
    static Result<RuntimeState> decode(const QByteArray& data);

    // Larger files are not read.
    static constexpr qint64 maximumFileSize = 16 * 1024 * 1024;
    // Reads the file; a missing, unreadable or undecodable file, or anything
    // but a regular file, gives no records.
    static RuntimeState load(const QString& path);
    // Creates the folder, then replaces the file atomically (not synced to
    // the disk).
    Status save(const QString& path) const;
};

} // namespace orlo
