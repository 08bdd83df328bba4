/*
 * Builds the texts of two confirmations from the list of agents still working: one for quitting,
 * one for removing a space. Both open with the bulleted titles and choose singular or plural words
 * by whether the list holds exactly one agent.
 */
#include "Orlo/Handoff/QuitWarning.h"

#include "OrloShell/Handoff/QuitHandoffCoordinator.h"

#include <QStringList>

namespace orlo {

namespace {

// Ends with a blank line so that the caller's sentence can follow directly; two titles give two
// bulleted lines, then the gap.
QString bullets(const QList<NotesAtRisk::Candidate>& atRisk)
{
    QStringList lines;
    for (const NotesAtRisk::Candidate& candidate : atRisk)
        lines.append(QStringLiteral("\u2022 ") + candidate.title);
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
}

const QString removalClosing = QStringLiteral("Its projects and panels are removed from Orlo. Sessions already on disk are kept.");

} // namespace

// The number of seconds comes from the coordinator's own constant, so the promise in the text
// follows the wait if that changes.
QString QuitWarning::message(const QList<NotesAtRisk::Candidate>& atRisk)
{
    const bool one = atRisk.size() == 1;
    return bullets(atRisk) + (one ? QStringLiteral("That agent is") : QStringLiteral("Those agents are"))
           + QStringLiteral(" still working. Orlo can give ") + (one ? QStringLiteral("it") : QStringLiteral("them"))
           + QStringLiteral(" a moment to write a handoff note first \u2014 the one thing ")
           + QStringLiteral("that cannot be recovered once the process is gone \u2014 and will wait up to ")
           + QString::number(QuitHandoffCoordinator::deadlineSeconds) + QStringLiteral(" seconds.\n\n")
           + QStringLiteral("Transcripts are kept either way.");
}

QString RemovalWarning::message(const QList<NotesAtRisk::Candidate>& atRisk)
{
    // With nobody at work there is no note to lose, so the warning shrinks to the closing sentence
    // that otherwise ends it.
    if (atRisk.isEmpty())
        return removalClosing;
    const bool one = atRisk.size() == 1;
    return bullets(atRisk) + (one ? QStringLiteral("That agent") : QStringLiteral("Those agents"))
           + QStringLiteral(" ") + (one ? QStringLiteral("is") : QStringLiteral("are"))
           + QStringLiteral(" still working. ") + QStringLiteral("Removing this closes ")
           + (one ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" without the handoff note ")
           + (one ? QStringLiteral("it") : QStringLiteral("they"))
           + QStringLiteral(" would have written, and that note cannot be ") + QStringLiteral("recovered.\n\n")
           + removalClosing;
}

} // namespace orlo
