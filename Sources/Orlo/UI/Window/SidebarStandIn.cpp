/*
 * Shows a clickable list that mirrors the window's model. Clicks only change the model; the
 * model's and the workspace's signals then lead back to a rebuild, which compares the wanted rows
 * with those shown and moves the highlight.
 */
#include "Orlo/UI/Window/SidebarStandIn.h"

#include "OrloShell/Controller/WorkspaceController.h"
#include "Orlo/UI/Window/WindowActions.h"
#include "Orlo/UI/Window/WindowSceneModel.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace orlo {

namespace {
// Holds a row's project id; the Home row stores an empty one, which is how a click tells the two
// apart.
constexpr int projectRole = Qt::UserRole + 1;
}

SidebarStandIn::SidebarStandIn(WindowSceneModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAttribute(Qt::WA_MacShowFocusRect, false);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!m_model)
            return;
        const QString id = item->data(projectRole).toString();
        if (id.isEmpty())
            WindowActions::goHome(*m_model);
        else {
            m_model->setSelectedProjectId(id);
            // Selecting a project does not by itself leave the home screen, so the flag is cleared
            // as well.
            m_model->setHomeSelected(false);
        }
    });
    connect(model->workspace(), &WorkspaceController::workspaceChanged, this, &SidebarStandIn::rebuild);
    connect(model->workspace(), &WorkspaceController::activeSpaceIdChanged, this, &SidebarStandIn::rebuild);
    connect(model, &WindowSceneModel::changed, this, &SidebarStandIn::rebuild);
    rebuild();
}

void SidebarStandIn::rebuild()
{
    if (!m_model)
        return;
    QStringList wanted{QStringLiteral("Home")};
    QStringList ids{QString()};
    if (const std::optional<Space> space = m_model->workspace()->activeSpace()) {
        for (const Project& project : space->projects) {
            wanted.append(project.name + QStringLiteral("  (%1)").arg(project.panels.size()));
            ids.append(project.id);
        }
    }
    const std::optional<Project> selected = m_model->selectedProject();
    // Home is highlighted when its flag is set or no project is selected, because the empty string
    // matches the Home row's id.
    const QString current = m_model->homeSelected() || !selected ? QString() : selected->id;
    // Rows are replaced only when a count, label or id differs, for example when "Site  (2)"
    // becomes "Site  (3)". A mere change of selection keeps the items and the scroll position.
    bool same = m_list->count() == wanted.size();
    for (int i = 0; same && i < wanted.size(); ++i)
        same = m_list->item(i)->text() == wanted[i] && m_list->item(i)->data(projectRole).toString() == ids[i];
    if (!same) {
        m_list->clear();
        for (int i = 0; i < wanted.size(); ++i) {
            auto* item = new QListWidgetItem(wanted[i], m_list);
            item->setData(projectRole, ids[i]);
        }
    }
    for (int i = 0; i < m_list->count(); ++i) {
        // Setting the row from code does not emit itemClicked, so this cannot set off the click
        // handler again.
        if (m_list->item(i)->data(projectRole).toString() == current)
            m_list->setCurrentRow(i);
    }
}

} // namespace orlo
