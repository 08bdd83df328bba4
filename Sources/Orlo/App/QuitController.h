#pragma once

#include "Orlo/Caches/PanelSweeps.h"
#include "OrloCore/Foundation/Clock.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Handoff/QuitHandoffCoordinator.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

#include <functional>

namespace orlo {

class QuitWaitWindow;

// Every way out of Orlo goes through here. A quit from inside the application
// (the menu, its shortcut, the tray) asks first while agents are running:
// write their hand-off notes and quit, quit now, or cancel; Escape or closing
// the question cancels. Writing notes holds the quit open until every asked
// agent answered, 45 s passed, or the user quits again; meanwhile a window
// shows who is still writing, the time left and "Quit Now". A quit from outside
// (SIGTERM, SIGHUP, a logout or shutdown) cannot wait that long: it stops every
// panel as "Quit Now" does, without a question. A quit from inside whose
// last save of the workspace fails says so before the windows that show it
// go. Main thread only.
class QuitController : public QObject {
    Q_OBJECT

public:
    enum class Answer { terminateNow, cancel, later };

    struct Services {
        // Shows an application-modal question; the index of the button
        // pressed, or -1 when it was closed or escaped. Default: a message box.
        std::function<int(const QString& title, const QString& text, const QStringList& buttons)> ask;
        // Ends the event loop. Default: QCoreApplication::quit.
        std::function<void()> exitApplication;
        Clock clock;
    };

    explicit QuitController(Services services = {}, QObject* parent = nullptr);
    ~QuitController() override;

    // Set once the environment has started (the first window is shown); until
    // then a quit goes through at once.
    void setWorkspace(WorkspaceController* workspace) { m_workspace = workspace; }
    void setQuitHandoff(QuitHandoffCoordinator* quitHandoff) { m_quitHandoff = quitHandoff; }
    std::function<QList<NotesAtRisk::Candidate>()> notesAtRisk;
    // Closes the panels whose close is sealed and only counts down (their
    // notes are written): a quit finishes those closes first.
    std::function<void()> finishClosing;

    // Whether the application may end now; stops the panels when it may.
    Answer shouldTerminate();
    // A quit from inside the application: ends the event loop once allowed.
    void requestQuit();
    // A quit from outside: stops every panel and ends the event loop.
    void quitNow();

    bool isAwaitingTerminationReply() const { return m_awaitingTerminationReply; }
    // The longest the event loop is kept for the stopped programs to end
    // (a logout allows five seconds).
    static constexpr int exitWaitMilliseconds = 4000;
    // The default question: a message box whose Escape and close button mean
    // the last button; labels are shown as given ("&" included).
    static int askInMessageBox(const QString& title, const QString& text, const QStringList& buttons);
    // The panels were stopped on the way out.
    bool hasTerminated() const { return m_terminated; }
    // Shown while "Write Notes & Quit" waits; none otherwise.
    QuitWaitWindow* waitWindow() const { return m_waitWindow.get(); }

private:
    void terminateAll();
    void exit();
    // The save made as the panels stopped failed: said before the windows
    // that show it go, once.
    void tellFailedSave();
    void showWaitWindow(const QList<NotesAtRisk::Candidate>& asked);

    Services m_services;
    QPointer<WorkspaceController> m_workspace;
    QPointer<QuitHandoffCoordinator> m_quitHandoff;
    bool m_awaitingTerminationReply = false;
    bool m_terminated = false;
    bool m_exitPending = false;
    bool m_toldFailedSave = false;
    std::unique_ptr<QuitWaitWindow> m_waitWindow;
};

} // namespace orlo
