#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// Which open panel a memory card's Resume wakes.
namespace MemoryResume {

struct PanelCandidate {
    QString panelId;
    std::optional<QString> sessionId;
    // The panel's wake plan resumes its session.
    bool canResume = false;
};

// The first panel, in the given order, bound to the card's session that can
// resume it; none when no panel can.
std::optional<QString> wakePanelId(const QString& cardSessionId, const QList<PanelCandidate>& panels);

} // namespace MemoryResume

} // namespace orlo
