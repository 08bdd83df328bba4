// How the environment tells the user an agent needs them: desktop
// notifications and attention cues for inbox rows, the agents' lifecycle
// cues, and the notch overlay with its answers.

#include "Orlo/Environment/AppEnvironment.h"

#include "Orlo/Attention/SoundPlayer.h"
#include "Orlo/Notch/NotchHostWindow.h"
#include "OrloCore/Attention/LifecycleCues.h"
#include "OrloCore/Attention/NotificationPrefs.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "OrloShell/Attention/InboxModel.h"
#include "OrloShell/Attention/NativeNotifier.h"
#include "OrloShell/Attention/NotificationCoordinator.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSettings>

namespace orlo {

void AppEnvironment::buildNotifications()
{
    if (!m_services.play)
        m_services.play = [](SoundCue cue) { SoundPlayer::shared().play(cue); };
    const std::function<void(SoundCue)> play = m_services.play;

    m_notificationPrefs = new NotificationPrefsStore(m_settings.get(), this);
    connect(m_workspace, &WorkspaceController::workspaceChanged, this, [this] { m_agentPanelsBySessionStale = true; });
    // The cues live and die with the environment.
    m_lifecycleCues = std::make_unique<LifecycleCues>(
        m_notificationPrefs, [this](const QString& sessionId) { return isBoundToRunningPanel(sessionId); },
        &m_cueThrottle, play);
    // A turn that ended on a rate limit or a refused key did not finish its work.
    observeCue = [this](const QString& sessionId, bool isEndTurn, const QDateTime& at) {
        m_lifecycleCues->observed(sessionId, isEndTurn && !sessionEndedOnFailure(sessionId), at);
    };
    // An agent that ends on its own rings once, past the throttle.
    connect(m_workspace, &WorkspaceController::unexpectedExit, this, [this] { m_lifecycleCues->agentExited(); });

    QPointer<AppEnvironment> self = this;
    // An opened alert shows its session's panel; one about a panel whose
    // agent has named no session yet (a menu at start) shows that panel.
    const AlertOpened onJump = [self](const InboxAlert& alert) {
        if (!self)
            return;
        if (alert.sessionId && !alert.sessionId->isEmpty()) {
            if (self->focusSession)
                self->focusSession(*alert.sessionId);
        } else if (alert.panelId && self->inboxRouter.onSelect) {
            InboxRow row;
            row.kind = alert.kind;
            row.projectId = alert.projectId;
            row.panelId = alert.panelId;
            self->inboxRouter.onSelect(row);
        }
    };
    m_notifier = m_services.makeNotifier ? m_services.makeNotifier(onJump)
                                         : std::make_unique<NativeNotifier>(onJump);
    NotificationPrefsStore* prefs = m_notificationPrefs;
    m_notifications = new NotificationCoordinator(
        m_notifier.get(), [prefs] { return prefs->prefs(); },
        [self] { return self ? self->focusFacts() : FocusFacts{}; }, play, this);

    if (m_services.notchOverlay && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        NotchHostWindow::Callbacks callbacks;
        callbacks.onSelect = [self](const InboxRow& row) {
            if (!self)
                return;
            if (self->surfaceWindow)
                self->surfaceWindow(row.projectId);
            if (self->inboxRouter.onSelect)
                self->inboxRouter.onSelect(row);
        };
        callbacks.onSelectActivity = [self](const NotchActivityItem& item) {
            if (self)
                self->selectActivity(item);
        };
        callbacks.onOpenSettings = [self] {
            if (self && self->inboxRouter.onOpenSettings)
                self->inboxRouter.onOpenSettings();
        };
        m_notch = new NotchHostWindow(m_inbox, m_notificationPrefs, callbacks, m_services.clock);
        // The answer is typed only while the panel's screen shows the prompt
        // the row showed.
        m_notch->onAnswer = [self](const QString& panelId, const QString& key,
                                   const std::optional<NotchActivityItem::Prompt>& asked) {
            if (self)
                self->answer(panelId, key, asked);
        };
        QPointer<NotchHostWindow> notch(m_notch);
        m_notifications->onPopNotch = [notch] {
            if (notch && !notch->isExpanded())
                notch->popBriefly();
        };
    }
    m_notifications->observe(m_inbox);
}

// What the user can already see: the front panels of the projects the
// windows show, while Orlo is the active application.
FocusFacts AppEnvironment::focusFacts() const
{
    const bool active = m_services.isAppActive ? m_services.isAppActive()
                                               : QGuiApplication::applicationState() == Qt::ApplicationActive;
    QList<Project> projects;
    for (const Space& space : m_workspace->workspace().spaces)
        projects.append(space.projects);
    const QSet<QString> selected = selectedProjectIds ? selectedProjectIds() : QSet<QString>();
    FocusFacts facts{active, FocusFacts::visibleSessions(projects, selected, active), {}};
    for (const Panel* panel : FocusFacts::frontPanels(projects, selected, active))
        facts.visiblePanelIds.insert(panel->id);
    return facts;
}

void AppEnvironment::selectActivity(const NotchActivityItem& item)
{
    if (!item.sessionId)
        return;
    std::optional<QString> projectId;
    forEachPanel(m_workspace->workspace(), [&](const Project& project, const Panel& panel) {
        if (!projectId && panel.sessionId == item.sessionId)
            projectId = project.id;
    });
    if (surfaceWindow)
        surfaceWindow(projectId);
    if (inboxRouter.onSelectSession)
        inboxRouter.onSelectSession(*item.sessionId);
}

// Each presentation pass: the notch's live data, and the cues forget
// sessions no running panel holds.
void AppEnvironment::presentToNotch(const QList<NotchActivityItem>& items, int hosted,
                                    const QSet<QString>& liveSessions)
{
    m_lifecycleCues->prune(liveSessions);
    if (m_notch)
        m_notch->update(NotchActivityItem::workingCount(items), hosted, items);
}

} // namespace orlo
