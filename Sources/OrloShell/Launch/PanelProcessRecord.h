#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orlo {

// One running panel process, as kept in runtime.json so that a later run can
// find and end what a crashed run left behind.
struct PanelProcessRecord {
    QString panelId;
    qint32 pid = 0;
    qint32 processGroup = 0; // the child's own group, or the pid itself
    QString executable; // the launch spec's program, for the log only
    // Clock ticks after boot at which the process started, and the boot id:
    // together with the pid they name this process and no later one. A record
    // without them is never signalled by the reaper.
    std::optional<qint64> startTime;
    std::optional<QString> bootId;

    bool operator==(const PanelProcessRecord&) const = default;

    // The record of a child that has just started: its owned group (else the
    // pid) and its start time and boot id read from /proc.
    static PanelProcessRecord forStartedProcess(const QString& panelId, qint32 pid, const QString& executable);
    // Fills startTime and bootId from /proc for the record's pid; false when the
    // process is gone or /proc cannot be read (both stay absent then).
    bool fillProcessIdentity();

    QJsonObject toJson() const;
    static Result<PanelProcessRecord> fromJson(const QJsonObject& object);
};

} // namespace orlo
