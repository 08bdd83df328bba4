#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/Models/Space.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

class AppEnvironment;
class WindowRegistry;

namespace PanelReveal {

// The space to switch to before a project can be shown: none when the project
// is in the active space or in no space; its space otherwise (also when no
// space is active).
std::optional<QString> spaceSwitch(const QString& projectId, const QList<Space>& spaces,
                                   const std::optional<QString>& activeSpaceId);

// Takes the user to a session: the panel that runs it, in the window showing
// its project (else the last used window); else a new panel resuming it in
// the first project of the space its account belongs to; else its
// transcript. Nothing without a window.
void reveal(AppEnvironment& env, const WindowRegistry& registry, const QString& sessionId);

// An inbox row chosen in the inbox or the notch: a review row opens the
// review page of its branch in the window showing its project, else the one
// last used (the worktree is looked up off the main thread; done follows); a
// blocked or errored row reveals its session, or shows its panel when the
// panel has no session yet. Nothing without a window.
void focusInboxRow(AppEnvironment& env, const WindowRegistry& registry, const InboxRow& row,
                   std::function<void()> done = {});

} // namespace PanelReveal

} // namespace orlo
