#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Models/PanelKind.h"

#include <QString>

#include <optional>

namespace orlo {

// The short title a panel shows, derived from what its terminal or page reports.
namespace PanelTitle {

// Titles are at most this many characters, except a page's host name.
constexpr qsizetype maxLength = 28;

// - agent panels: the command name of their own agent ("claude", "codex");
//   shell and browser panels pass the agent their panel carries (ignored);
// - browser panels: the page title without control and format characters,
//   else the address's host, else "New Tab";
// - shell panels: what the terminal reports, without a "user@host: " prefix,
//   a path reduced to its folder name; the folder of cwd when nothing useful
//   is left.
QString derive(const std::optional<QString>& terminalTitle, PanelKind kind, const QString& cwd,
               const std::optional<QString>& url, AgentID agent);

// A text of more than maxLength characters cut to maxLength - 1 and "…".
QString shortened(const QString& text);

} // namespace PanelTitle

} // namespace orlo
