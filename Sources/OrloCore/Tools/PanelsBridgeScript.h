#pragma once

#include <QByteArray>

namespace orlo::PanelsBridgeScript {

// panels.cjs: the bridge an agent whose tool client speaks over standard input
// and output (Codex) runs with node. It posts each line it reads to the
// address in panels.url beside it and writes each JSON answer back as one
// line; it needs only node's built-in modules.
const QByteArray& text();

} // namespace orlo::PanelsBridgeScript
