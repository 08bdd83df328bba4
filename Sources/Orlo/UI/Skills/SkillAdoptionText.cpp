/*
 * Turns adoption plans, reports, actions and write errors into the short texts the views show. The
 * functions keep no state: the summaries gather only the phrases that apply and join them, while
 * the others pick one text by count, action or error kind.
 */
#include "Orlo/UI/Skills/SkillAdoptionText.h"

#include "Orlo/UI/Skills/SkillRowModel.h"

#include <QStringList>

namespace orlo::SkillAdoptionText {

namespace {

const QString separator = QStringLiteral(" · ");

// An empty list means no phrase applied, so the caller gets a full sentence instead of a blank
// label.
QString joinedOrNothing(const QStringList& parts)
{
    return parts.isEmpty() ? QStringLiteral("Nothing to adopt") : parts.join(separator);
}

// A name with its line breaks and NULs written out, so the sentence stays one line.
QString visible(const QString& name)
{
    QString shown;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            shown += QStringLiteral("\\n");
        else if (u == u'\r')
            shown += QStringLiteral("\\r");
        else if (u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029)
            shown += QStringLiteral("\\u{%1}").arg(int(u), 0, 16);
        else
            shown += c;
    }
    return shown;
}

} // namespace

QString headline(int candidates)
{
    // Only exactly one takes the singular, so zero reads "0 skills aren’t in your library".
    if (candidates == 1)
        return QStringLiteral("1 skill isn’t in your library");
    return QStringLiteral("%1 skills aren’t in your library").arg(candidates);
}

QString planSummary(const QList<SkillAdoption::PlannedAdoption>& plan)
{
    // Both reasons for skipping share one count, and a zero count leaves its phrase out. Two
    // moves, no reference and one taken name give "2 moved into your library · 1 skipped".
    int moves = 0, references = 0, skips = 0;
    for (const SkillAdoption::PlannedAdoption& planned : plan) {
        switch (planned.action) {
        case SkillAdoption::Action::move: ++moves; break;
        case SkillAdoption::Action::reference: ++references; break;
        case SkillAdoption::Action::skipNameTaken:
        case SkillAdoption::Action::skipInvalidName: ++skips; break;
        }
    }
    QStringList parts;
    if (moves)
        parts << QStringLiteral("%1 moved into your library").arg(moves);
    if (references)
        parts << QStringLiteral("%1 linked where it lives").arg(references);
    if (skips)
        parts << QStringLiteral("%1 skipped").arg(skips);
    return joinedOrNothing(parts);
}

QString reportSummary(const SkillAdoption::Report& report)
{
    QStringList parts;
    if (!report.moved.isEmpty())
        parts << QStringLiteral("Moved %1").arg(report.moved.size());
    if (!report.referenced.isEmpty())
        parts << QStringLiteral("linked %1").arg(report.referenced.size());
    if (!report.skipped.isEmpty())
        parts << QStringLiteral("skipped %1").arg(report.skipped.size());
    // Converted scopes count as a result of their own: a report holding nothing else still yields
    // this phrase, not "Nothing to adopt".
    if (const qsizetype n = report.convertedScopes.size())
        parts << (n == 1 ? QStringLiteral("1 space given their own skills folder")
                         : QStringLiteral("%1 spaces given their own skills folder").arg(n));
    return joinedOrNothing(parts);
}

QString badge(SkillAdoption::Action action)
{
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // here when an action is added. Until it gets a case, such an action reads "skip".
    switch (action) {
    case SkillAdoption::Action::move: return QStringLiteral("move");
    case SkillAdoption::Action::reference: return QStringLiteral("link");
    case SkillAdoption::Action::skipNameTaken:
    case SkillAdoption::Action::skipInvalidName: break;
    }
    return QStringLiteral("skip");
}

// Unlike badge(), this tells the two skips apart, because the user can act on an invalid name by
// renaming the skill.
QString explanation(SkillAdoption::Action action)
{
    switch (action) {
    case SkillAdoption::Action::move: return QStringLiteral("Moves into ~/.orlo/skills. A link is left behind, so nothing that uses it breaks.");
    case SkillAdoption::Action::reference:
        return QStringLiteral("Stays where it is. Orlo points at it, so your own folder remains the original.");
    case SkillAdoption::Action::skipNameTaken:
        return QStringLiteral("Skipped: your library already has a skill with this name. Nothing is merged.");
    case SkillAdoption::Action::skipInvalidName:
        return QStringLiteral("Skipped: its name can't be used as a folder name. Rename it in its SKILL.md to adopt it.");
    }
    return {};
}

QString message(const SkillProjectionError& error)
{
    // Two kinds take their wording from elsewhere: blocked from SkillRowModel, by its reason, and
    // fileSystem from the error itself. The rest are built here from the error's name, path or
    // code.
    switch (error.kind) {
    case SkillProjectionError::Kind::blocked: return SkillRowModel::blockedText(error.reason);
    case SkillProjectionError::Kind::unavailableAgent: return QStringLiteral("That agent can't load projected skills.");
    case SkillProjectionError::Kind::libraryMissing: return QStringLiteral("“%1” isn't in your library.").arg(error.name);
    case SkillProjectionError::Kind::unconvertedScope:
        return QStringLiteral("This space still shares one skills folder with every other. Adopt your skills to give it its own.");
    case SkillProjectionError::Kind::cannotCreateDirectory: return QStringLiteral("Couldn't create %1.").arg(error.path);
    case SkillProjectionError::Kind::syscallFailed: return QStringLiteral("Failed writing %1 (errno %2).").arg(error.path).arg(error.code);
    // A refused name may itself contain line breaks or control characters, so visible() writes
    // them out before the name is quoted.
    case SkillProjectionError::Kind::invalidName:
        return QStringLiteral("“%1” can't be used as a folder name, so Orlo won't write it.").arg(visible(error.name));
    case SkillProjectionError::Kind::fileSystem: return error.fileSystemDescription();
    }
    return {};
}

} // namespace orlo::SkillAdoptionText
