#include "Orlo/UI/Window/WorkspaceWindows.h"

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Chrome/GlassGraduation.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "Orlo/UI/Theme/ThemeStore.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindow.h"
#include "Orlo/UI/Window/WorktreeRetiring.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Terminal/DesktopAppearance.h"

#include <QDir>
#include <QTimer>

#include <utility>

namespace orlo {

WorkspaceWindows::WorkspaceWindows(AppEnvironment* env, WindowServices services, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_services(std::move(services))
    , m_registry(new WindowRegistry(this))
    , m_themeStore(new ThemeStore(*env->settings(), this))
    , m_glassStore(new GlassGraduationStore(*env->settings(), this))
{
    Q_ASSERT(env);
    startEnvironment = [env] { env->startIfNeeded(); };
    // A change of theme or glass level reaches every window on the next turn.
    const auto reapply = [this] {
        QTimer::singleShot(0, this, [this] { applyTheme(); });
    };
    m_themeStore->onChange = [reapply](OrloTheme) { reapply(); };
    m_glassStore->onChange = [reapply](GlassGraduation) { reapply(); };
    // What the environment has to tell later in the run (a store found
    // damaged) goes to a window on screen; before the first one shows, that
    // window takes it.
    connect(env, &AppEnvironment::noticesPending, this, [this] {
        const QList<WindowSceneModel*> models = m_registry->allModels();
        if (!m_noticesTaken || models.isEmpty())
            return;
        const QStringList notices = m_env->takeStartupNotices();
        if (!notices.isEmpty())
            models.first()->setStartupNotice(notices.join(QStringLiteral("\n\n")));
    });
    // With the system theme the icon and palette follow the desktop.
    if (auto* appearance = DesktopAppearance::instance()) {
        connect(appearance, &DesktopAppearance::desktopAppearanceChanged, this, [this] {
            if (m_themeStore->theme() == OrloTheme::system)
                applyTheme();
        });
    }
    // The style and palette before the first window is built, so its widgets
    // are not polished again as it shows.
    applyTheme();
    // A closed panel's worktree goes by the decision every removal takes,
    // and what it keeps is told in the window in use.
    if (WorkspaceController* controller = env->workspace()) {
        m_closedPanelRetirer = controller->worktreeRetirer();
        controller->setWorktreeRetirer([this](const QString& repo, const QString& worktreePath, const QString& branch) {
            retireClosedWorktree(repo, worktreePath, branch);
        });
    }
}

WorkspaceWindows::~WorkspaceWindows()
{
    if (WorkspaceController* controller = m_env->workspace())
        controller->setWorktreeRetirer(m_closedPanelRetirer);
    for (const QPointer<WorkspaceWindow>& window : std::as_const(m_windows))
        delete window.data();
}

void WorkspaceWindows::applyTheme()
{
    QList<QPointer<QWidget>> windows;
    for (WindowSceneModel* model : m_registry->allModels())
        windows.append(model->nsWindow());
    ThemeApplier::apply(m_themeStore->theme(), m_glassStore->graduation(), windows, m_windowPainted);
}

void WorkspaceWindows::firstWindowPainted()
{
    if (std::exchange(m_windowPainted, true))
        return;
    ThemeApplier::applyDockIcon(m_themeStore->theme());
}

WorkspaceWindow* WorkspaceWindows::window(const QUuid& id) const
{
    for (const QPointer<WorkspaceWindow>& window : m_windows) {
        if (window && window->model()->id() == id)
            return window;
    }
    return nullptr;
}

QList<WorkspaceWindow*> WorkspaceWindows::openWindows() const
{
    QList<WorkspaceWindow*> windows;
    for (const QPointer<WorkspaceWindow>& window : m_windows) {
        if (window)
            windows.append(window);
    }
    return windows;
}

WorkspaceWindow* WorkspaceWindows::open(const WindowLaunchSpec& spec)
{
    if (WorkspaceWindow* existing = window(spec.id)) {
        existing->showNormal();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    auto* window = new WorkspaceWindow(*this, spec);
    m_windows.removeIf([](const QPointer<WorkspaceWindow>& one) { return !one; });
    m_windows.append(window);
    window->show();
    emit windowOpened(window);
    return window;
}

WorkspaceWindow* WorkspaceWindows::openForProject(const std::optional<QString>& projectId)
{
    if (projectId) {
        for (WindowSceneModel* model : m_registry->allModels()) {
            if (model->selectedProjectId() == projectId)
                return open(WindowLaunchSpec{model->id(), projectId});
        }
    }
    return open(WindowLaunchSpec::make(projectId));
}

void WorkspaceWindows::retireClosedWorktree(const QString& repo, const QString& worktreePath, const QString& branch)
{
    // Several panels of one worktree closed together (their project
    // removed) retire it once.
    const QString key = QDir::cleanPath(worktreePath);
    if (m_closedWorktrees.contains(key))
        return;
    m_closedWorktrees.insert(key);
    // 2.5 s later: the closed panel's process has gone on its hang-up.
    QTimer::singleShot(2500, this, [this, key, repo, worktreePath, branch] {
        m_closedWorktrees.remove(key);
        WorktreeRetiring::retire(*this, nullptr,
                                 WorktreeRetiring::Request{repo, branch, worktreePath, WorktreeRetirement::Asking::never});
    });
}

std::optional<QString> WorkspaceWindows::takeStartupNotice()
{
    if (m_noticesTaken)
        return std::nullopt;
    m_noticesTaken = true;
    const QStringList notices = m_env->takeStartupNotices();
    if (notices.isEmpty())
        return std::nullopt;
    return notices.join(QStringLiteral("\n\n"));
}

} // namespace orlo
