#pragma once

#include <QPointer>
#include <QWidget>

class QListWidget;

namespace orlo {

class WindowSceneModel;

// A plain sidebar for a window until the full one is connected: a Home row
// and the projects of the active space; picking a row selects it.
class SidebarStandIn : public QWidget {
    Q_OBJECT

public:
    explicit SidebarStandIn(WindowSceneModel* model, QWidget* parent = nullptr);
    QListWidget* list() const { return m_list; }

private:
    void rebuild();

    QPointer<WindowSceneModel> m_model;
    QListWidget* m_list;
};

} // namespace orlo
