#pragma once

#include "OrloCore/Models/SpaceDraft.h"

#include <QString>

#include <optional>

namespace orlo {

class OnboardingFlow;
class WorkspaceController;

// The space step's write: edits the space the run set up while it still
// exists, else creates one and remembers it; either way it becomes active.
namespace BerthStep {
// The values a new space starts with ("Personal", "person", home account).
SpaceDraft defaults();
// The committed space's values when it exists, else the defaults.
SpaceDraft seed(const OnboardingFlow& flow, const WorkspaceController& workspace);
// Whether "Next" may commit the draft (a name that is not blank).
bool canCommit(const SpaceDraft& draft);
// The id of the space written.
QString commit(const SpaceDraft& draft, OnboardingFlow& flow, WorkspaceController& workspace);
} // namespace BerthStep

// The project step's write: the folder joins the committed space once.
namespace ProjectStep {
// False with no committed space, the space gone, or the same path already there.
bool add(const QString& path, const OnboardingFlow& flow, WorkspaceController& workspace);
// The committed space's project names, in its order.
QStringList existing(const OnboardingFlow& flow, const WorkspaceController& workspace);
} // namespace ProjectStep

// The two names the workspace miniature shows, with their fallbacks.
struct WorkspacePreviewContent {
    QString spaceName;
    QString projectName;
    bool usesFallback = false;

    static inline const QString fallbackSpace = QStringLiteral("Personal");
    static inline const QString fallbackProject = QStringLiteral("orlo");

    // Trimmed; blank or absent names fall back.
    static WorkspacePreviewContent resolve(const std::optional<QString>& spaceName,
                                           const std::optional<QString>& projectName);
    // The space's name and its first project's, for the space with that id.
    static WorkspacePreviewContent of(const WorkspaceController& workspace, const std::optional<QString>& spaceId);
    bool operator==(const WorkspacePreviewContent&) const = default;
};

} // namespace orlo
