/*
 * Turns skills, agents, cell states and warnings into what the skills pane shows. The functions
 * depend on nothing but their arguments, and the one static is a constant list. filter() puts each
 * skill through admits() before it compares any text, and filterFromRawValue() searches
 * allFilters() by rawValue(), so those two must cover the same values. The enum switches have no
 * default branch, which lets a compiler warn when a new value is not handled.
 */
#include "Orlo/UI/Skills/SkillRowModel.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Foundation/Text.h"

namespace orlo::SkillRowModel {

const QList<SkillSourceFilter>& allFilters()
{
    // The order counts beyond display: the pane makes one chip per entry and later pairs chips
    // with filters by position. A value missing here gets no chip and cannot be read back from its
    // raw value.
    static const QList<SkillSourceFilter> filters{SkillSourceFilter::all, SkillSourceFilter::library, SkillSourceFilter::plugins,
                                                  SkillSourceFilter::repo, SkillSourceFilter::builtin};
    return filters;
}

QString rawValue(SkillSourceFilter filter)
{
    // These strings are what filterFromRawValue() reads back, so they must stay distinct and,
    // unlike the titles, cannot be reworded freely.
    switch (filter) {
    case SkillSourceFilter::all: return QStringLiteral("all");
    case SkillSourceFilter::library: return QStringLiteral("library");
    case SkillSourceFilter::plugins: return QStringLiteral("plugins");
    case SkillSourceFilter::repo: return QStringLiteral("repo");
    case SkillSourceFilter::builtin: return QStringLiteral("builtin");
    }
    return {};
}

std::optional<SkillSourceFilter> filterFromRawValue(const QString& raw)
{
    // The match is exact, case included: "library" is found, "Library" gives nullopt.
    for (const SkillSourceFilter filter : allFilters()) {
        if (rawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

QString title(SkillSourceFilter filter)
{
    switch (filter) {
    case SkillSourceFilter::all: return QStringLiteral("All");
    case SkillSourceFilter::library: return QStringLiteral("Library");
    case SkillSourceFilter::plugins: return QStringLiteral("Plugins");
    case SkillSourceFilter::repo: return QStringLiteral("Repo");
    case SkillSourceFilter::builtin: return QStringLiteral("Built-in");
    }
    return {};
}

bool admits(SkillSourceFilter filter, const SkillSource& source)
{
    // No filter stands for unmanaged skills, so they pass under "all" alone.
    switch (filter) {
    case SkillSourceFilter::all: return true;
    case SkillSourceFilter::library: return source.kind == SkillSource::Kind::library;
    case SkillSourceFilter::plugins: return source.kind == SkillSource::Kind::plugin;
    case SkillSourceFilter::repo: return source.kind == SkillSource::Kind::repo;
    case SkillSourceFilter::builtin: return source.kind == SkillSource::Kind::builtin;
    }
    return false;
}

QList<SkillAgentIndicator> agentIndicators(const QList<AgentDescriptor>& agents, const QHash<AgentID, QList<SkillCellState>>& states)
{
    QList<SkillAgentIndicator> result;
    for (const AgentDescriptor& agent : agents) {
        if (!agent.capabilities.contains(AgentCapabilities::skillLibrary))
            continue;
        // An agent without an entry gets an empty list here, and so an unlit mark rather than
        // none.
        const QList<SkillCellState> cells = states.value(agent.id);
        bool lit = false, unavailable = false;
        for (const SkillCellState& cell : cells) {
            lit = lit || cell.kind == SkillCellState::Kind::on;
            unavailable = unavailable || cell.kind == SkillCellState::Kind::unavailable;
        }
        // One unavailable cell outweighs the rest: {on, unavailable} gives no mark, {off, on} a
        // lit one, {off, off} an unlit one.
        if (!unavailable)
            result.append({agent, lit});
    }
    return result;
}

QString warningText(const SkillWarning& warning)
{
    switch (warning.kind) {
    case SkillWarning::Kind::nameMismatch:
        // Both values go into one arg() call, so a "%2" inside the frontmatter name is not taken
        // for a marker.
        return QStringLiteral("Loads as “%1”, not “%2” — agents read the frontmatter name.").arg(warning.frontmatter, warning.directory);
    case SkillWarning::Kind::nameConflict:
        if (warning.otherPaths.size() == 1)
            return QStringLiteral("Another skill claims this name.");
        return QStringLiteral("%1 other skills claim this name.").arg(warning.otherPaths.size());
    case SkillWarning::Kind::noFrontmatter: return QStringLiteral("No frontmatter — neither agent will load this.");
    case SkillWarning::Kind::missingName: return QStringLiteral("No name in frontmatter — falling back to the folder name.");
    case SkillWarning::Kind::missingDescription: return QStringLiteral("No description — the agent has nothing to match against.");
    }
    return {};
}

QString blockedText(const SkillCellState::BlockedReason& reason)
{
    // Each kind uses its own field: path for a real folder, target for a foreign link, none for an
    // unconverted scope.
    switch (reason.kind) {
    case SkillCellState::BlockedReason::Kind::realDirectory:
        return QStringLiteral("A real folder already sits at %1. Orlo won’t overwrite it.").arg(reason.path);
    case SkillCellState::BlockedReason::Kind::foreignSymlink:
        return QStringLiteral("A link Orlo didn’t create points to %1. Orlo won’t replace it.").arg(reason.target);
    case SkillCellState::BlockedReason::Kind::unconvertedScope:
        return QStringLiteral("This space still shares one skills folder with every other. Adopt your skills to give it its own.");
    }
    return {};
}

QList<Skill> filter(const QList<Skill>& skills, SkillSourceFilter source, const QString& query)
{
    // Lowered once, ahead of the loop. A query of blanks becomes empty and then lets through all
    // that the source filter admits.
    const QString needle = text::lowered(text::trimmedWhitespace(query));
    QList<Skill> result;
    for (const Skill& skill : skills) {
        if (!admits(source, skill.source))
            continue;
        // The needle may sit anywhere in the text, so "git" also finds "Legit".
        if (needle.isEmpty() || text::lowered(skill.name).contains(needle) || text::lowered(skill.description).contains(needle))
            result.append(skill);
    }
    return result;
}

QString sourceLabel(const SkillSource& source)
{
    switch (source.kind) {
    case SkillSource::Kind::plugin: return source.name;
    case SkillSource::Kind::repo: return QStringLiteral("repo · ") + PathComponents::last(source.path);
    case SkillSource::Kind::builtin: return QStringLiteral("built-in");
    case SkillSource::Kind::unmanaged: return QStringLiteral("unmanaged");
    // Leaves the switch for the shared return below, which also serves as the fallback.
    case SkillSource::Kind::library: break;
    }
    return QStringLiteral("library");
}

} // namespace orlo::SkillRowModel
