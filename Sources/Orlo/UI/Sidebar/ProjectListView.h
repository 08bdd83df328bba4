#pragma once

#include "Orlo/UI/Sidebar/UpdateStatusCard.h"
#include "OrloCore/Models/Space.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace orlo {

class AddProjectControl;
class ProjectCardView;
class WorkspaceSidebar;

// The scrolling list of the displayed space's project cards, in the space's
// order, with the insertion bar of a project drag; below it the handoff
// toasts, the update card and the add-project control.
class ProjectListView : public QWidget {
    Q_OBJECT

public:
    explicit ProjectListView(WorkspaceSidebar* sidebar, QWidget* parent = nullptr);

    void setProjects(const QList<Project>& projects);
    QList<ProjectCardView*> cards() const;
    ProjectCardView* card(const QString& projectId) const { return m_cards.value(projectId); }
    UpdateStatusCard* updateCard() const { return m_updateCard; }
    AddProjectControl* addProjectControl() const { return m_addProject; }
    QWidget* toasts() const { return m_toasts; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // Where the insertion bar of the current project drag lies, if any.
    std::optional<QRectF> insertionBar() const;

private:
    void refreshBottom();

    WorkspaceSidebar* m_sidebar;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    QHash<QString, ProjectCardView*> m_cards;
    QWidget* m_toasts = nullptr;
    QPointer<UpdateStatusCard> m_updateCard;
    std::optional<UpdateCardState> m_updateState;
    AddProjectControl* m_addProject = nullptr;
    QVBoxLayout* m_bottom = nullptr;
};

} // namespace orlo
