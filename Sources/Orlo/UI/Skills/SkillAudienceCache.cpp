/*
 * Scans skills in the background and answers lookups from the last scan applied. refresh() hands a
 * copy of the request to m_work, read() builds the whole result from that copy without touching a
 * member, and record() moves it into m_skills and m_cells and emits the signals. Lookups never
 * start a scan, so until the first one is recorded every cell reads as off.
 */
#include "Orlo/UI/Skills/SkillAudienceCache.h"

#include "OrloCore/Skills/SkillInventory.h"

namespace orlo {

SkillAudienceCache::SkillAudienceCache(QObject* parent)
    : QObject(parent)
    , m_work(this)
{
}

SkillCellState SkillAudienceCache::state(const QString& skillName, const SkillScope& scope) const
{
    return state(skillName, scope.id());
}

SkillCellState SkillAudienceCache::state(const QString& skillName, const QString& scopeId) const
{
    const auto scope = m_cells.constFind(scopeId);
    if (scope == m_cells.cend())
        return SkillCellState::off();
    return scope->value(skillName, SkillCellState::off());
}

QList<QPair<SkillScope, AgentDescriptor>> SkillAudienceCache::scopes(const QList<AgentDescriptor>& agents, const QStringList& spaceSlugs,
                                                                    const QStringList& projectPaths)
{
    // Yields agents × (1 + spaces + projects) entries: 2 agents, 3 spaces and 1 project make 10.
    QList<QPair<SkillScope, AgentDescriptor>> result;
    for (const AgentDescriptor& agent : agents) {
        result.append({SkillScope{SkillScopeKind::system(), agent.id}, agent});
        for (const QString& slug : spaceSlugs)
            result.append({SkillScope{SkillScopeKind::space(slug), agent.id}, agent});
        for (const QString& path : projectPaths)
            result.append({SkillScope{SkillScopeKind::project(path), agent.id}, agent});
    }
    return result;
}

SkillAudienceCache::Read SkillAudienceCache::read(const Request& request)
{
    Read result;
    result.skills = SkillInventory::read(request.roots, request.pluginRoots, request.projectPaths, request.agents);
    QStringList names;
    names.reserve(result.skills.size());
    for (const Skill& skill : result.skills)
        names.append(skill.linkName());
    for (const auto& [scope, agent] : scopes(request.agents, request.spaceSlugs, request.projectPaths)) {
        // The loop below pairs names and states by index, so there must be one state per name, in
        // the same order. A link name that occurs twice keeps the state inserted last.
        const QList<SkillCellState> states = SkillAudience::states(names, scope, request.roots, agent);
        QHash<QString, SkillCellState>& cells = result.cells[scope.id()];
        cells.reserve(names.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            cells.insert(names.at(i), states.at(i));
    }
    return result;
}

void SkillAudienceCache::refresh(const Request& request)
{
    m_inFlight = true;
    m_work.submit([request] { return read(request); }, [this](Read read) { record(std::move(read)); });
}

void SkillAudienceCache::record(Read read)
{
    // A slot on skillsChanged() still sees the previous cells and inFlight() as true; skills,
    // cells and time agree only from published() on.
    m_skills = std::move(read.skills);
    emit skillsChanged();
    m_cells = std::move(read.cells);
    emit cellsChanged();
    m_fetchedAt = QDateTime::currentDateTimeUtc();
    m_inFlight = false;
    emit published();
}

} // namespace orlo
