#pragma once

#include "OrloCore/Tools/PanelToolTable.h"

#include <QString>
#include <QUrl>

namespace orlo {

// How a browser panel an agent asks for is handed over: shown to the user,
// or opened unarmed with the reason the agent is given. Arming is always the
// user's act.
struct PanelOpenDecision {
    enum class Kind {
        openDisplay, // the user looks at it; the agent cannot read it
        openUnarmed, // opened without arming it for the agent
    };
    Kind kind = Kind::openDisplay;
    QUrl url;
    QString reason; // openUnarmed only

    static PanelOpenDecision decide(const QUrl& url, BrowserPurpose purpose);
    bool operator==(const PanelOpenDecision&) const = default;
};

} // namespace orlo
