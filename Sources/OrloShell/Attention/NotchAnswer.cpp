/*
 * Compares the prompt a row offered with the one on the panel's screen now, and passes the key on
 * only if they match.
 */
#include "NotchAnswer.h"

#include <algorithm>

namespace orlo::NotchAnswer {

bool matches(const NotchActivityItem::Prompt& asked, const WorkspaceController::ShownPrompt& shown)
{
    if (asked.isQuestion != (shown.kind == ApprovalPrompt::Kind::question))
        return false;
    // Texts are compared only when both are known, and without surrounding blanks.
    if (asked.isQuestion && asked.text && shown.question && asked.text->trimmed() != shown.question->trimmed())
        return false;
    QList<std::pair<QString, QString>> onScreen;
    for (const ApprovalPrompt::Option& option : ApprovalPrompt::answers(shown.options, shown.kind))
        onScreen.append({option.key, option.shortLabel(shown.kind)});
    QList<std::pair<QString, QString>> offered;
    for (const NotchActivityItem::Answer& answer : asked.answers)
        offered.append({answer.key, answer.label});
    // An approval must agree in keys, labels and order: an offered "1 Yes, 2 No" fails against "1
    // Yes, 2 Always, 3 No", where key 2 would mean something else.
    if (!asked.isQuestion)
        return offered == onScreen;
    // A question read from the transcript numbers its listed options itself
    // (the screen adds free-form ones): each key must be on the screen.
    for (const auto& [key, label] : offered) {
        if (!std::any_of(onScreen.cbegin(), onScreen.cend(), [&](const auto& option) { return option.first == key; }))
            return false;
    }
    return true;
}

bool answer(WorkspaceController& workspace, const QString& panelId, const QString& key,
            const std::optional<NotchActivityItem::Prompt>& asked)
{
    if (!asked)
        return false;
    // Read at the moment of answering, since the screen may have moved on after the row was drawn.
    const std::optional<WorkspaceController::ShownPrompt> shown = workspace.showingPrompt(panelId);
    if (!shown || !matches(*asked, *shown))
        return false;
    return workspace.answerPrompt(panelId, key);
}

} // namespace orlo::NotchAnswer
