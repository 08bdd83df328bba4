/*
 * Builds the sentences shown in the sidebar's tooltips, idle sweep menu item and confirmation
 * dialogs. Each function works from its arguments alone and keeps no state, so they can be called
 * in any order. Callers pass plain numbers, names and lists, and the wording is put together here.
 */
#include "Orlo/UI/Sidebar/SidebarTexts.h"

#include <QStringList>

namespace orlo::SidebarTexts {

QString pendingTooltip(NotchChipState::Tint tint)
{
    // Tints without a case of their own share the general sentence in the default branch, so a
    // tint added later still gets a tooltip.
    switch (tint) {
    case NotchChipState::Tint::needsYou:
        return QStringLiteral("A session in this Space is waiting on your approval");
    case NotchChipState::Tint::askingQuestion:
        return QStringLiteral("A session in this Space has asked you something");
    case NotchChipState::Tint::broken:
        return QStringLiteral("A session in this Space stopped at a failure");
    case NotchChipState::Tint::stalled:
        return QStringLiteral("A session in this Space has stopped and is waiting on you");
    default:
        return QStringLiteral("A session in this Space is waiting on you");
    }
}

QString driftTooltip(int count)
{
    // Exactly 1 takes the singular. 0 reads "0 sessions are running under a different account", a
    // text the space header sets only on a hidden mark.
    if (count == 1)
        return QStringLiteral("1 session is running under a different account");
    return QString::number(count) + QStringLiteral(" sessions are running under a different account");
}

QString idleSweepItem(int count)
{
    return QStringLiteral("Close ") + QString::number(count) + QStringLiteral(" Idle ")
        + (count == 1 ? QStringLiteral("Session") : QStringLiteral("Sessions"));
}

QString idleSweepAlertTitle(int count)
{
    return QStringLiteral("Close %1 idle sessions?").arg(count);
}

QString idleSweepAlertMessage()
{
    return QStringLiteral("These sessions aren't running. Their transcripts are kept — you can reopen them from History.");
}

QString shellsTooltip(int count)
{
    return QString::number(count) + QStringLiteral(" shell") + (count == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" running");
}

QString agentsTooltip(int count)
{
    return QString::number(count) + QStringLiteral(" Claude session") + (count == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" live");
}

QString spaceDeletionTitle(const QString& name)
{
    return QStringLiteral("Delete “") + name + QStringLiteral("”?");
}

QString projectRemovalTitle(const QString& name)
{
    return QStringLiteral("Remove “") + name + QStringLiteral("” from this Space?");
}

QString removalWarning(const QList<NotesAtRisk::Candidate>& atRisk)
{
    // This tail closes both forms of the message, and it is the whole message when no agent is at
    // risk.
    const QString tail = QStringLiteral("Its projects and panels are removed from Orlo. Sessions already on disk are kept.");
    if (atRisk.isEmpty())
        return tail;
    // This flag picks every noun, verb and pronoun below, so the parts agree: one candidate gives
    // "That agent is still working. Removing this closes it", two give "Those agents are still
    // working. Removing this closes them".
    const bool one = atRisk.size() == 1;
    QStringList bullets;
    for (const NotesAtRisk::Candidate& candidate : atRisk)
        bullets.append(QStringLiteral("• ") + candidate.title);
    return bullets.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + (one ? QStringLiteral("That agent") : QStringLiteral("Those agents"))
        + QLatin1Char(' ') + (one ? QStringLiteral("is") : QStringLiteral("are")) + QStringLiteral(" still working. ")
        + QStringLiteral("Removing this closes ") + (one ? QStringLiteral("it") : QStringLiteral("them"))
        + QStringLiteral(" without the handoff note ") + (one ? QStringLiteral("it") : QStringLiteral("they"))
        + QStringLiteral(" would have written, and that note cannot be ") + QStringLiteral("recovered.\n\n") + tail;
}

} // namespace orlo::SidebarTexts
