#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Skills/Skill.h"
#include "OrloCore/Skills/SkillAudience.h"
#include "OrloCore/Skills/SkillRoots.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <optional>

namespace orlo {

// Every skill and its state for every scope and agent, scanned in one pass
// off the main thread and published as a whole; views read it while they
// draw and never touch the disk. Cells are keyed by the scope's id and a
// skill's link name (Skill::linkName).
class SkillAudienceCache : public QObject {
    Q_OBJECT

public:
    // What one scan is given.
    struct Request {
        SkillRoots roots;
        QStringList pluginRoots;
        QStringList projectPaths;
        QList<AgentDescriptor> agents;
        QStringList spaceSlugs;
    };
    // The cells of one scan: by scope id, then by a skill's link name.
    using Cells = QHash<QString, QHash<QString, SkillCellState>>;
    // One scan's result, carried to the main thread as a value.
    struct Read {
        QList<Skill> skills;
        Cells cells;
    };

    explicit SkillAudienceCache(QObject* parent = nullptr);

    const QList<Skill>& skills() const { return m_skills; }
    // The cell of a skill's link name in a scope; off when the last scan did
    // not cover it.
    SkillCellState state(const QString& skillName, const SkillScope& scope) const;
    // The same by the scope's id, for callers that look up many cells of one scope.
    SkillCellState state(const QString& skillName, const QString& scopeId) const;
    // Every cell of one scope; none when the last scan did not cover it.
    const QHash<QString, SkillCellState>* cellsOf(const QString& scopeId) const
    {
        const auto found = m_cells.constFind(scopeId);
        return found == m_cells.cend() ? nullptr : &*found;
    }
    // When the last scan was published; absent from the moment a reload
    // starts until it is published.
    const std::optional<QDateTime>& fetchedAt() const { return m_fetchedAt; }
    void clearFetchedAt() { m_fetchedAt.reset(); }
    bool inFlight() const { return m_inFlight; }

    // Scans in the background; published() follows once it is applied. Only
    // the newest scan is applied: one started earlier never overwrites it.
    void refresh(const Request& request);

    // The scan itself: a function of its arguments alone.
    static Read read(const Request& request);
    // For each agent: its system scope, then each space's, then each project's.
    static QList<QPair<SkillScope, AgentDescriptor>> scopes(const QList<AgentDescriptor>& agents, const QStringList& spaceSlugs,
                                                           const QStringList& projectPaths);

signals:
    void skillsChanged();
    void cellsChanged();
    // A scan's result was applied.
    void published();

private:
    void record(Read read);

    QList<Skill> m_skills;
    Cells m_cells;
    std::optional<QDateTime> m_fetchedAt;
    bool m_inFlight = false;
    LatestOnlyWork m_work;
};

} // namespace orlo
