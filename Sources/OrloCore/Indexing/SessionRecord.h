#pragma once

#include "OrloCore/Indexing/SessionChildKind.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// One agent session as the session index reports it.
struct SessionRecord {
    QString id;
    QString projectPath;
    std::optional<QString> cwd;
    QDateTime lastActivityAt;
    // Marked live and active within the liveness window.
    bool isLive = false;
    std::optional<QString> parentSessionId;
    std::optional<QString> sourcePath;
    std::optional<QString> customTitle;
    std::optional<QString> endCause;
    std::optional<SessionChildKind> childKind;

    bool operator==(const SessionRecord&) const = default;
};

// The newest activity and number of sessions of one project.
struct ProjectSessionTotals {
    QDateTime lastActivityAt;
    int sessionCount = 0;

    bool operator==(const ProjectSessionTotals&) const = default;
};

} // namespace orlo
