#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QString>

#include <optional>

namespace orlo {

// What a browser panel an agent opens is for.
enum class BrowserPurpose {
    display, // the user looks at it
    drive, // the agent reads it back, once the user arms the panel
};
QString rawValue(BrowserPurpose purpose);
// Exact and case-sensitive; any other text gives none.
std::optional<BrowserPurpose> browserPurposeFromRawValue(const QString& raw);

// Where a proposed agent panel works.
enum class ForkPlacement {
    checkout, // the project's main checkout
    worktree, // a worktree of its own
};
QString rawValue(ForkPlacement placement);
std::optional<ForkPlacement> forkPlacementFromRawValue(const QString& raw);

// The seventeen tools agents see on the panel-tools server: their names,
// descriptions and input schemas, in the order agents are shown them.
namespace PanelToolTable {

inline constexpr char list[] = "panel_list";
inline constexpr char openBrowser[] = "panel_open_browser";
inline constexpr char openShell[] = "panel_open_shell";
inline constexpr char openAgent[] = "panel_open_agent";
inline constexpr char addNext[] = "next_add";
inline constexpr char listNext[] = "next_list";
inline constexpr char removeNext[] = "next_remove";
inline constexpr char captureMemory[] = "memory_capture";
inline constexpr char searchMemory[] = "memory_search";
inline constexpr char panelContext[] = "panel_context";
inline constexpr char readMemory[] = "memory_read";
inline constexpr char searchNotes[] = "notes_search";
inline constexpr char readNote[] = "notes_read";
inline constexpr char readProjectContext[] = "project_read_context";
inline constexpr char saveProjectContext[] = "project_save_context";
inline constexpr char sendMessage[] = "panel_send";
inline constexpr char readInbox[] = "panel_inbox";

// The tool objects ("name", "description", "inputSchema"), in order.
QJsonArray tools();
// {"tools": tools()} encoded compactly, made once: the tools/list result.
const QByteArray& listResultJson();
// Tool names refused with a reason although no such tool is offered.
const QHash<QString, QString>& refused();

} // namespace PanelToolTable

} // namespace orlo
