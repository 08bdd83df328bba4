/*
 * Turns launch errors into sentences for the user. Each overload switches on the error's kind:
 * some kinds get a text written here, others fall through to the error's own description. The
 * variant template in the header calls these overloads for the alternative it holds, so each
 * alternative type needs one.
 */
#include "OrloShell/Launch/LaunchFailureText.h"

#include "OrloCore/Foundation/Text.h"

namespace orlo::LaunchFailureText {

QString describe(const WorktreeError& error)
{
    switch (error.kind) {
    case WorktreeError::Kind::notAGitRepo:
        return QStringLiteral("Not a git repository: ") + error.text;
    case WorktreeError::Kind::invalidBranch:
        return QStringLiteral("Invalid branch name.");
    case WorktreeError::Kind::gitFailed:
        // Cut to 200 graphemes so that long git output stays readable; counting graphemes keeps a
        // combined character or emoji from being split.
        return QStringLiteral("git failed: ") + text::graphemePrefix(error.text, 200);
    }
    // Reached only if kind holds none of the named values.
    return {};
}

QString describe(const IdentityError& error)
{
    switch (error.kind) {
    case IdentityError::Kind::unknownIdentity:
        return QStringLiteral("This space points at an account that no longer exists. Pick one in Space Settings.");
    case IdentityError::Kind::notProvisioned:
        return QStringLiteral("This agent hasn't been set up for this account yet. Set it up in Settings ▸ Accounts.");
    // Named without a default, so a compiler that checks switches can point out a newly added
    // kind.
    case IdentityError::Kind::identityInUse:
    case IdentityError::Kind::workspaceReadOnly:
        break;
    }
    return error.description();
}

QString describe(const PanelLaunchError& error)
{
    switch (error.kind) {
    case PanelLaunchError::Kind::missingWorkingDirectory:
        return QStringLiteral("This project's folder is missing: ") + error.payload;
    case PanelLaunchError::Kind::missingConfigDirectory:
        return QStringLiteral("This space's account folder is missing: ") + error.payload;
    case PanelLaunchError::Kind::agentNotFound:
        return error.payload + QStringLiteral(" isn't installed, or Orlo can't find it on your PATH.");
    case PanelLaunchError::Kind::invalidSessionId:
    case PanelLaunchError::Kind::resumeUnsupported:
    case PanelLaunchError::Kind::argumentTooLong:
        break;
    }
    return error.description();
}

QString describe(const Failure& error) { return error.reason; }

} // namespace orlo::LaunchFailureText
