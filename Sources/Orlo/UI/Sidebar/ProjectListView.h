#pragma once

#include "Orlo/UI/Sidebar/UpdateStatusCard.h"
#include "OrloCore/Models/Space.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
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
//
// A space may hold thousands of projects: the column is stacked whole (a
// card's height is the one it last had, else the height measured once for
// cards of its shape), but card views are made only for the part of the
// column in view and a view's height around it, and kept while the user is
// busy in one (it holds the keyboard focus). A scroll makes those it brings
// into view at once and the ones around them a few a turn after, so a long
// jump through the list stays a short turn. A refresh gives new inputs to the
// cards that are made; the others are only stacked.
class ProjectListView : public QWidget {
    Q_OBJECT

public:
    explicit ProjectListView(WorkspaceSidebar* sidebar, QWidget* parent = nullptr);

    void setProjects(const QList<Project>& projects);
    // The cards made take the same projects again (what they show of their
    // repositories changed), and the column is restacked where one's height did.
    void refreshMadeCards();
    // The cards made, in the list's order.
    QList<ProjectCardView*> cards() const;
    // The card of a project when it is made (in view or near it); null otherwise.
    ProjectCardView* card(const QString& projectId) const { return m_cards.value(projectId); }
    // The card of a listed project, made and scrolled into view; null when
    // the project is not listed.
    ProjectCardView* reveal(const QString& projectId);
    // Where a listed project's card stands in the column, made or not.
    QRect cardRect(const QString& projectId) const;
    UpdateStatusCard* updateCard() const { return m_updateCard; }
    AddProjectControl* addProjectControl() const { return m_addProject; }
    QWidget* toasts() const { return m_toasts; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // Where the insertion bar of the current project drag lies, if any.
    std::optional<QRectF> insertionBar() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshBottom();
    // The height a card of the project would have at the column's width.
    int heightOf(const Project& project);
    // A key of what decides a card's height: folded, its rows, its grids.
    QString shapeOf(const Project& project) const;
    void stack();
    // Makes the cards in view and, unless `nearToo` is false, those near it
    // (else they are made a few a turn after), drops the others unless the
    // user is busy in them, and puts each where its project stands.
    void place(bool nearToo = true);
    // Makes a few more of the cards near the view that are missing.
    void fillNearView();
    // Puts each made card where its project stands.
    void position();
    // The indexes of the projects whose cards reach between two heights of
    // the column, as [first, end).
    std::pair<qsizetype, qsizetype> within(int from, int to) const;
    // Those of the view and a view's height around it.
    std::pair<qsizetype, qsizetype> nearView() const;
    // The made cards' heights read again; the column stacked again where one changed.
    void restack();
    ProjectCardView* make(int index);
    int cardWidth() const;

    WorkspaceSidebar* m_sidebar;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QList<Project> m_projects;
    QHash<QString, int> m_index;
    QList<int> m_tops;
    QList<int> m_heights;
    int m_columnHeight = 0;
    QHash<QString, int> m_shapeHeights;
    int m_shapeWidth = 0;
    QHash<QString, ProjectCardView*> m_cards;
    bool m_placing = false;
    QTimer m_fill;
    QWidget* m_toasts = nullptr;
    QPointer<UpdateStatusCard> m_updateCard;
    std::optional<UpdateCardState> m_updateState;
    AddProjectControl* m_addProject = nullptr;
    QVBoxLayout* m_bottom = nullptr;
};

} // namespace orlo
