#pragma once

#include "OrloCore/Layout/PaneGrid.h"
#include "OrloCore/Models/Project.h"
#include "Orlo/UI/Panes/PaneServices.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class QVBoxLayout;

namespace orlo {

class NewPanelTray;
class PanelViewState;

// An empty pane: the pages open beside the panels, the project's panels this
// grid does not show, and the new-panel tray; what the user picks fills the
// pane.
class EmptyPaneView : public QWidget {
    Q_OBJECT

public:
    EmptyPaneView(Project project, PanelViewState* viewState, PaneServices services, PaneGrid grid, QString paneId,
                  std::function<void()> onClose, QWidget* parent = nullptr);

    void setProject(const Project& project);
    void setGrid(const PaneGrid& grid);

    // The pages open beside the panels, with their labels.
    QList<std::pair<QString, PaneContent>> openPages() const;
    // The panels the grid does not show, in the project's order.
    QList<Panel> bringable() const;
    // Takes a page out of its place beside the panels and puts it here.
    void fill(const PaneContent& content);
    // The reason the last panel start failed; empty when it did not.
    QString failureText() const;
    NewPanelTray* tray() const { return m_tray; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void opened(const PanelOpenResult& result);
    void refreshTray();

    Project m_project;
    QPointer<PanelViewState> m_viewState;
    PaneServices m_services;
    PaneGrid m_grid;
    QString m_paneId;
    std::function<void()> m_onClose;
    QVBoxLayout* m_sections = nullptr;
    QLabel* m_failure = nullptr;
    NewPanelTray* m_tray = nullptr;
};

} // namespace orlo
