/*
 * Holds weak pointers to the scene models, ordered by last activation, and answers lookups by
 * scanning them. The front entry is the model registered or activated last, which makes it the
 * fallback when no model owns the active window. A destroyed model leaves a null entry: allModels
 * filters these out for the lookups built on it, and registering or unregistering purges them.
 */
#include "Orlo/UI/Window/WindowRegistry.h"

#include "Orlo/UI/Window/WindowActivation.h"
#include "Orlo/UI/Window/WindowSceneModel.h"

#include <QApplication>
#include <QWidget>

namespace orlo {

WindowRegistry::WindowRegistry(QObject* parent) : QObject(parent) {}

void WindowRegistry::registerModel(WindowSceneModel* model)
{
    if (!model)
        return;
    // Also drops the model itself if it was already listed, so registering twice moves it to the
    // front without a duplicate.
    m_models.removeIf([&](const QPointer<WindowSceneModel>& one) { return !one || one->id() == model->id(); });
    m_models.prepend(model);
    emit modelsChanged();
}

void WindowRegistry::unregister(const QUuid& id)
{
    if (m_models.removeIf([&](const QPointer<WindowSceneModel>& one) { return !one || one->id() == id; }) > 0)
        emit modelsChanged();
}

void WindowRegistry::noteActivated(const QUuid& id)
{
    for (qsizetype i = 0; i < m_models.size(); ++i) {
        if (m_models[i] && m_models[i]->id() == id) {
            // The others keep their order: activating C in A, B, C gives C, A, B. No signal is
            // sent, as the set of models is unchanged.
            if (i > 0)
                m_models.move(i, 0);
            return;
        }
    }
}

QList<WindowSceneModel*> WindowRegistry::allModels() const
{
    QList<WindowSceneModel*> models;
    for (const QPointer<WindowSceneModel>& model : m_models) {
        if (model)
            models.append(model);
    }
    return models;
}

WindowSceneModel* WindowRegistry::model(const QUuid& id) const
{
    for (WindowSceneModel* model : allModels()) {
        if (model->id() == id)
            return model;
    }
    return nullptr;
}

WindowSceneModel* WindowRegistry::targetWindow(const std::optional<QString>& projectId) const
{
    if (projectId) {
        for (WindowSceneModel* model : allModels()) {
            // The id is known to be present here, so a window without a selection can't match. If
            // several windows show the project, the one used last wins.
            if (model->selectedProjectId() == projectId)
                return model;
        }
    }
    return fallbackWindow();
}

WindowSceneModel* WindowRegistry::fallbackWindow() const
{
    const QList<WindowSceneModel*> models = allModels();
    // The active window can be a dialog that belongs to no model; the search then falls through to
    // the model used last.
    if (QWidget* active = QApplication::activeWindow()) {
        for (WindowSceneModel* model : models) {
            if (model->nsWindow() == active)
                return model;
        }
    }
    return models.isEmpty() ? nullptr : models.constFirst();
}

void WindowRegistry::surfaceWindow(const std::optional<QString>& projectId) const
{
    QWidget* window = nullptr;
    if (WindowSceneModel* target = targetWindow(projectId))
        window = target->nsWindow();
    if (!window)
        window = QApplication::activeWindow();
    // Reached when the target model has no window and none of the application's windows is active.
    // The type and class tests pass over dialogs, popups and tool windows.
    if (!window) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isWindow() && top->windowType() == Qt::Window && !top->testAttribute(Qt::WA_DontShowOnScreen)
                && top->inherits("QMainWindow")) {
                window = top;
                break;
            }
        }
    }
    if (window)
        WindowActivation::bringForward(window);
}

QSet<QString> WindowRegistry::selectedProjectIds() const
{
    QSet<QString> ids;
    for (WindowSceneModel* model : allModels()) {
        // A full break covers its window: the panels under it are out of sight.
        if (model->selectedProjectId() && !model->breakCovering())
            ids.insert(*model->selectedProjectId());
    }
    return ids;
}

void WindowRegistry::dismissModalSurfaces() const
{
    for (WindowSceneModel* model : allModels())
        model->dismissModalSurfaces();
}

} // namespace orlo
