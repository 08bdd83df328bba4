#pragma once

#include "OrloCore/Models/Panel.h"
#include "OrloShell/Launch/PanelExit.h"

#include <QString>

namespace orlo {

// Judges the end of an agent panel's process: a failed sign-in worth offering
// to sign in again, or proof that the login works.
namespace SignInOffer {

// An agent panel on its vendor's own service, without override or chosen model.
bool usesOwnLogin(const Panel& panel);
// The agent's auth-failure screens, looked for in the last 8 non-blank lines.
bool showsAuthFailure(const Panel& panel, const QString& screen);
bool shouldOffer(const Panel& panel, const PanelExit& exit, const QString& screen);
bool provesLoginWorks(const Panel& panel, const PanelExit& exit, const QString& screen);

} // namespace SignInOffer

} // namespace orlo
