#pragma once

#include "OrloCore/Models/Panel.h"

#include <QString>

namespace orlo {

class SessionTitleCache;

namespace PanelRowTitle {

// The title a panel is shown under: its custom title; else "shell" for a
// shell, the stored title for a browser page, and for an agent its own title,
// else its session's title (from the cache, never the index), else the stored
// title.
QString display(const Panel& panel, SessionTitleCache* titles);

} // namespace PanelRowTitle

} // namespace orlo
