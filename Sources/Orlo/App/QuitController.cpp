/*
 * Decides whether a quit may go ahead, asks the user while agents run, stops the panels and ends
 * the event loop. requestQuit acts on the answer of shouldTerminate: terminateNow leads on to
 * exit, cancel leaves things running, and later leaves the exit to the callback that runs once the
 * notes are settled. quitNow goes the same way without a question. terminateAll has to come before
 * exit, because m_terminated tells exit whether there may be stopped programs to wait for.
 */
#include "Orlo/App/QuitController.h"

#include "Orlo/Handoff/QuitWaitWindow.h"
#include "Orlo/Handoff/QuitWarning.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Handoff/QuitHandoffCoordinator.h"
#include "OrloShell/Launch/HeadlessAgent.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace orlo {

int QuitController::askInMessageBox(const QString& title, const QString& text, const QStringList& buttons)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(title);
    PlainText::setMessage(&box, title, text);
    box.setWindowModality(Qt::ApplicationModal);
    // Kept in the caller's order, because the box may arrange buttons by role and platform; the
    // result is an index into this list.
    QList<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const bool last = i == buttons.size() - 1;
        // A lone "&" would mark a shortcut letter and vanish from the label.
        QString label = buttons[i];
        label.replace(QLatin1Char('&'), QStringLiteral("&&"));
        added.append(box.addButton(label, last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    if (!added.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
        box.setEscapeButton(added.last());
    }
    box.exec();
    const qsizetype index = added.indexOf(box.clickedButton());
    // The last button counts as a refusal. With three buttons, pressing the second gives 1 and the
    // third gives -1. A lone "OK" is also the last one and gives -1.
    return index < 0 || index == added.size() - 1 ? -1 : int(index);
}

QuitController::QuitController(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // Filling in the defaults here lets the other methods call both functions without a check.
    if (!m_services.ask)
        m_services.ask = askInMessageBox;
    if (!m_services.exitApplication)
        m_services.exitApplication = [] { QCoreApplication::quit(); };
}

// Defined here, where QuitWaitWindow is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
QuitController::~QuitController() = default;

void QuitController::showWaitWindow(const QList<NotesAtRisk::Candidate>& asked)
{
    // The coordinator's asks carry panel ids but no titles, so the titles are copied for as long
    // as the window needs them.
    QHash<QString, QString> titles;
    for (const NotesAtRisk::Candidate& candidate : asked)
        titles.insert(candidate.id, candidate.title);
    QuitWaitWindow::Services services;
    QPointer<QuitHandoffCoordinator> handoff = m_quitHandoff;
    services.waited = [handoff, titles] {
        QList<QuitWaitWindow::Waited> waited;
        if (handoff)
            for (const QuitHandoffCoordinator::Ask& ask : handoff->outstanding())
                waited.append({ask.panelId, titles.value(ask.panelId), handoff->wasAsked(ask.panelId),
                               handoff->waitingFor(ask.panelId)});
        return waited;
    };
    services.clearAndAsk = [handoff](const QString& panelId) {
        if (handoff)
            handoff->clearAndAsk(panelId);
    };
    services.skip = [handoff](const QString& panelId) {
        if (handoff)
            handoff->skipPanel(panelId);
    };
    services.deadline = [handoff] { return handoff ? handoff->deadline() : std::nullopt; };
    services.now = [clock = m_services.clock] { return clock.now(); };
    services.quitNow = [this] { quitNow(); };
    m_waitWindow = std::make_unique<QuitWaitWindow>(std::move(services));
    connect(m_quitHandoff, &QuitHandoffCoordinator::changed, m_waitWindow.get(), &QuitWaitWindow::refresh);
    m_waitWindow->show();
    m_waitWindow->raise();
}

void QuitController::terminateAll()
{
    // The application's own headless runs end with it, and none starts on
    // the way out.
    HeadlessAgent::endAllAndRefuse();
    if (m_workspace)
        m_workspace->terminateAll();
    m_terminated = true;
}

void QuitController::exit()
{
    // The event loop ends once the stopped programs are gone (killed after
    // the controller's grace), so their records have left runtime.json
    // before the application does.
    if (!m_terminated || !m_workspace || m_workspace->exitingProcessCount() == 0) {
        m_services.exitApplication();
        return;
    }
    // A wait is already under way; another call must not add a second connection and timer.
    if (m_exitPending)
        return;
    m_exitPending = true;
    // Runs for the signal or the timer, whichever comes first. The later one finds the flag
    // cleared and returns, so this wait ends the application once.
    const auto leave = [this] {
        if (!m_exitPending)
            return;
        m_exitPending = false;
        m_services.exitApplication();
    };
    connect(m_workspace, &WorkspaceController::terminationFinished, this, leave);
    QTimer::singleShot(exitWaitMilliseconds, this, leave);
}

QuitController::Answer QuitController::shouldTerminate()
{
    if (!m_workspace)
        return Answer::terminateNow;
    // A second quit while the notes are being written stops the wait; the
    // completion stops the panels and grants the first request.
    if (m_quitHandoff && m_quitHandoff->isInFlight()) {
        m_quitHandoff->skip();
        return Answer::terminateNow;
    }
    // Comes before the running panels are read, or panels that are already closing could still be
    // named in the question.
    if (finishClosing)
        finishClosing();
    const QList<Panel> running = m_workspace->runningAgentPanels();
    // Nothing would be lost by asking no question when no agent runs; an armed restore skips the
    // question as well.
    if (running.isEmpty() || m_workspace->isRestoreAliveArmed()) {
        terminateAll();
        return Answer::terminateNow;
    }
    const QList<NotesAtRisk::Candidate> atRisk = notesAtRisk ? notesAtRisk() : QList<NotesAtRisk::Candidate>{};
    const QString title = QStringLiteral("Quit Orlo?");
    if (m_quitHandoff && !atRisk.isEmpty()) {
        const int pressed = m_services.ask(
            title, QuitWarning::message(atRisk),
            {QStringLiteral("Write Notes & Quit"), QStringLiteral("Quit Now"), QStringLiteral("Cancel")});
        if (pressed == 1) {
            terminateAll();
            return Answer::terminateNow;
        }
        // Escape or closing the question cancels, like "Cancel".
        if (pressed != 0)
            return Answer::cancel;
        // The flag and the callback are set before begin, because the asks may settle during that
        // call.
        m_awaitingTerminationReply = true;
        QPointer<QuitController> self = this;
        m_quitHandoff->onAllSettled = [self] {
            if (!self)
                return;
            if (self->m_waitWindow) {
                self->m_waitWindow->hide();
                // This may run from a button of the wait window itself, by way of skip, so the
                // window is hidden now and deleted later from the event loop, not in the middle of
                // its own handler.
                self->m_waitWindow.release()->deleteLater();
            }
            self->terminateAll();
            // False when quitNow took over the wait; it then does the exit itself.
            if (self->m_awaitingTerminationReply) {
                self->m_awaitingTerminationReply = false;
                self->tellFailedSave();
                self->exit();
            }
        };
        QList<QuitHandoffCoordinator::Ask> asks;
        for (const NotesAtRisk::Candidate& candidate : atRisk) {
            const std::optional<Panel> panel = m_workspace->panel(candidate.id);
            // A candidate whose panel has gone is still asked for by id, without session or
            // folder.
            asks.append({candidate.id, panel ? panel->sessionId : std::nullopt,
                         panel ? std::optional(panel->cwd) : std::nullopt});
        }
        m_quitHandoff->begin(asks, m_services.clock.now());
        // If all asks settled inside begin, the callback has already run and no window is needed.
        if (m_quitHandoff->isInFlight())
            showWaitWindow(atRisk);
        return Answer::later;
    }

    QStringList lines;
    for (const Panel& panel : running)
        lines.append(QStringLiteral("\u2022 ") + panel.title + QStringLiteral(" \u2014 ") + QFileInfo(panel.cwd).fileName());
    // Two panels read "2 sessions still running:", one reads "1 session still running:". Each line
    // shows the title and the last part of the panel's folder.
    const QString text = QString::number(running.size()) + QStringLiteral(" session")
                         + (running.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" still running:\n")
                         + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\nTranscripts are kept.");
    if (m_services.ask(title, text, {QStringLiteral("Quit"), QStringLiteral("Cancel")}) == 0) {
        terminateAll();
        return Answer::terminateNow;
    }
    return Answer::cancel;
}

void QuitController::requestQuit()
{
    if (shouldTerminate() == Answer::terminateNow) {
        tellFailedSave();
        exit();
    }
}

void QuitController::tellFailedSave()
{
    if (!m_workspace || m_toldFailedSave)
        return;
    const std::optional<QString> failure = m_workspace->saveFailure();
    if (!failure)
        return;
    // Set before asking, because the message box runs its own event loop and another quit could
    // arrive there and show the message twice.
    m_toldFailedSave = true;
    m_services.ask(QStringLiteral("Workspace Not Saved"),
                   QStringLiteral("Your workspace couldn't be saved as Orlo quit (%1). Changes since the last save are lost.")
                       .arg(*failure),
                   {QStringLiteral("OK")});
}

void QuitController::quitNow()
{
    if (finishClosing)
        finishClosing();
    if (m_quitHandoff && m_quitHandoff->isInFlight()) {
        // Cleared before skip, so that the settled callback stops the panels but neither shows a
        // message nor exits; both calls below then finish the quit.
        m_awaitingTerminationReply = false;
        m_quitHandoff->skip();
    }
    terminateAll();
    exit();
}

} // namespace orlo
