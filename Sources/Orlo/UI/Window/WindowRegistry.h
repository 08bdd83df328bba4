#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace orlo {

class WindowSceneModel;

// The scene models of the workspace windows on screen, most recently
// activated first. Through it the application finds the window that shows a
// project, the window to act in when none is named (the key window, else the
// one last used), brings a window forward and closes modal surfaces
// everywhere. Main thread; one for the process.
class WindowRegistry : public QObject {
    Q_OBJECT

public:
    explicit WindowRegistry(QObject* parent = nullptr);

    // Stores the model under its id, replacing one with the same id; a new
    // model counts as the last activated.
    void registerModel(WindowSceneModel* model);
    void unregister(const QUuid& id);
    // The window of the model became the active window.
    void noteActivated(const QUuid& id);

    // In activation order, newest first.
    QList<WindowSceneModel*> allModels() const;
    WindowSceneModel* model(const QUuid& id) const;
    // A window showing the project; else the fallback window.
    WindowSceneModel* targetWindow(const std::optional<QString>& projectId) const;
    // The model of the active window; else the one activated last; none without windows.
    WindowSceneModel* fallbackWindow() const;
    // Brings the project's window (or else the active, or the first
    // workspace window) to the front, restoring it when minimised.
    void surfaceWindow(const std::optional<QString>& projectId) const;
    // The projects the windows show; a window under a full break shows none.
    QSet<QString> selectedProjectIds() const;
    void dismissModalSurfaces() const;

signals:
    void modelsChanged();

private:
    QList<QPointer<WindowSceneModel>> m_models;
};

} // namespace orlo
