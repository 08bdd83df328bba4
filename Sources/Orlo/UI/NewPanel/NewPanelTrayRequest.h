#pragma once

#include "Orlo/UI/NewPanel/WorktreeOffer.h"

namespace orlo {

// The first page a request for the new-panel tray asks for.
enum class NewPanelTrayEntry { agents, panels };

// A request from a menu command, a shortcut or the sidebar to open the
// new-panel tray of the selected project, on one of its pages. The placement
// is where an agent started from the tray runs; the tray never reads it, the
// host keeps it for the launch.
struct NewPanelTrayRequest {
    NewPanelTrayEntry entry = NewPanelTrayEntry::agents;
    WorktreeOffer::Placement placement = WorktreeOffer::Placement::ask;
    bool operator==(const NewPanelTrayRequest&) const = default;
};

} // namespace orlo
