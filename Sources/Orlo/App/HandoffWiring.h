#pragma once

#include "Orlo/UI/Frame/FrameServices.h"
#include "OrloShell/Handoff/AccountSwitchRelaunch.h"

namespace orlo {

class AccountMigration;
class AppEnvironment;
class HandoffCloseCoordinator;
class PanelFrames;
struct WindowServices;
class WorkspaceWindows;

// The close coordinator and the account migration, as the frames, the
// windows and the relaunch after an account switch use them.
namespace HandoffWiring {

// A panel's hand-off as its frame draws it, and the frame's close commands.
FrameHandoff frameHandoff(HandoffCloseCoordinator* close, WorkspaceController* workspace, SessionTitleCache* titles,
                          Clock clock);
// A panel's drift from the account its space selects, and the move to it.
// identitiesRoot: where identities keep their folders.
FrameDrift frameDrift(WorkspaceController* workspace, AccountMigration* migration, const QString& identitiesRoot);
// The windows' close commands and the panels hidden while they close.
void fillWindowServices(WindowServices& services, HandoffCloseCoordinator* close, WorkspaceController* workspace,
                        SessionTitleCache* titles);
// Every frame hears of each change of the hand-offs.
void connectFrames(HandoffCloseCoordinator* close, PanelFrames* frames);
// Every open window's panes follow the hidden set.
void connectWindows(HandoffCloseCoordinator* close, WorkspaceWindows* windows);
// The successor's first prompt is read from the session's card and notes.
AccountSwitchRelaunch::Reads relaunchReads(AppEnvironment& environment);

// The application's wiring over its environment: the frames' and windows'
// hooks, and the relaunch after a hand-off that switched accounts. Call
// before the windows are made.
void install(AppEnvironment& environment, PanelFrames* frames, WindowServices& services,
             const QString& identitiesRoot);

} // namespace HandoffWiring

} // namespace orlo
