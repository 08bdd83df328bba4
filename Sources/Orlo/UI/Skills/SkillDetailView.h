#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Skills/Skill.h"
#include "OrloCore/Skills/SkillAudience.h"
#include "OrloCore/Skills/SkillRoots.h"
#include "Orlo/UI/Skills/SkillAudienceGrid.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orlo {

// The right-hand column of the skill list: what the selected skill is and
// where it lives, its warnings, and the audience grid of scopes against
// agents whose cells switch it on and off. It holds what it shows as one
// value, worked out from the audience cache: drawing reads nothing else.
class SkillDetailView : public QWidget {
    Q_OBJECT

public:
    using GridRow = SkillAudienceGrid::Row;
    struct Content {
        Skill skill;
        QList<AgentDescriptor> agents;
        QList<GridRow> rows;
        QStringList blockedNotes;
        std::optional<QString> writeError;
        bool operator==(const Content&) const = default;
    };

    explicit SkillDetailView(QWidget* parent = nullptr);

    void setContent(const Content& content);
    const Content& content() const { return m_content; }
    // The audience grid (none before the first content).
    SkillAudienceGrid* grid() const { return m_grid; }

    // "Read-only — <owner> owns these files." for a skill owned by someone else.
    static std::optional<QString> readOnlyNote(const SkillSource& source);
    static inline const QString forkNote = QStringLiteral(
        "Copies it to ~/.orlo/skills so you can route it — to Codex, which has no plugins. The copy stops following plugin updates.");

signals:
    // A cell was pressed: its scope, agent and whether it read on.
    void toggleRequested(const SkillScope& scope, const AgentDescriptor& agent, bool currentlyOn);
    void forkRequested(const Skill& skill);

private:
    void rebuild();

    Content m_content;
    bool m_built = false;
    QVBoxLayout* m_column = nullptr;
    SkillAudienceGrid* m_grid = nullptr;
};

} // namespace orlo
