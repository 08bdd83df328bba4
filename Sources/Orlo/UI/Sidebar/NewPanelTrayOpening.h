#pragma once

#include "Orlo/UI/Sidebar/WorktreeOffer.h"

namespace orlo {

// A request from a menu command, a shortcut or the sidebar to open the
// new-panel tray of the selected project, on one of its pages.
struct NewPanelTrayOpening {
    enum class Entry { agents, panels };
    Entry entry = Entry::agents;
    WorktreeOffer::Placement placement = WorktreeOffer::Placement::ask;
    bool operator==(const NewPanelTrayOpening&) const = default;
};

} // namespace orlo
