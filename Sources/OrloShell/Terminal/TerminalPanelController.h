#pragma once

#include "OrloShell/Launch/PanelExit.h"
#include "OrloShell/Launch/PanelExitAction.h"
#include "OrloShell/Launch/PanelLaunchSpec.h"
#include "OrloShell/Launch/PanelProcessRecord.h"
#include "OrloShell/Terminal/OrloTerminalView.h"

#include "OrloCore/Foundation/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace orlo {

// The two ways to submit what was typed: a carriage return, or the Enter key
// of the kitty keyboard protocol once the program has asked for it.
namespace TerminalSubmit {
inline const QByteArray carriageReturn = QByteArrayLiteral("\r");
inline const QByteArray kittyEnter = QByteArrayLiteral("\x1b[13u");
} // namespace TerminalSubmit

// The live side of one shell or agent panel: its terminal view, the program's
// process and what the rest of the application needs to know about them
// (start failures, exits, titles, whether a job holds the terminal). Lives on
// the main thread; `changed` fires after any published field changed.
class TerminalPanelController : public QObject {
    Q_OBJECT
public:
    static constexpr int scrollbackLines = 10000;
    // How long a program stopped for a restart has after the hang-up.
    static constexpr double restartGraceSeconds = 2;

    TerminalPanelController(const QString& panelId, const QString& title, QObject* parent = nullptr);
    ~TerminalPanelController() override;

    const QString& panelId() const { return m_panelId; }
    // Owned by the controller for its whole life; the panel view hosts it.
    OrloTerminalView* terminalView() const { return m_terminalView; }

    // --- published fields
    std::optional<qint32> exitCode() const { return m_exitCode; }
    std::optional<QString> startupError() const { return m_startupError; }
    std::optional<PanelExitAction> exitAction() const { return m_exitAction; }
    void setExitAction(std::optional<PanelExitAction> action);
    const QString& title() const { return m_title; }
    bool intentionalTermination() const { return m_intentionalTermination; }
    // The launch spec of the last start; none before the first.
    const std::optional<PanelLaunchSpec>& launchSpec() const { return m_launchSpec; }

    // --- callbacks of the owner
    std::function<void()> onExitActionRequested;
    std::function<void(const PanelProcessRecord&)> onProcessStarted;
    std::function<void(const PanelExit&)> onProcessExited;
    std::function<void(const QString&)> onTitleChanged;
    std::function<void()> onRestartRequested;

    // --- the view's callbacks, stored in the view
    void setOnUserInput(std::function<void(DraftEffect)> callback);
    std::function<void(DraftEffect)> onUserInput() const;
    void setOnTerminalMouseDown(std::function<void()> callback);
    std::function<void()> onTerminalMouseDown() const;
    void setOnOpenLink(std::function<void(const QString&)> callback);
    std::function<void(const QString&)> onOpenLink() const;
    void setOnSelectionChanged(std::function<void(bool)> callback);
    std::function<void(bool)> onSelectionChanged() const;
    void setOnContextAction(std::function<void(TerminalContextAction)> callback);
    std::function<void(TerminalContextAction)> onContextAction() const;

    // --- operations
    void start(const PanelLaunchSpec& spec);
    // As start, with the launch's program already started elsewhere (off the
    // main thread); an invalid one is a start that failed. The program's
    // record may come with it, read where it was started; without it (or for
    // another pid) it is read here.
    void adopt(const PanelLaunchSpec& spec, SpawnedTerminal process, const std::optional<PanelProcessRecord>& record = std::nullopt);
    // The launch was refused before a process could start: the panel shows
    // the reason as its start error.
    void showLaunchFailure(const QString& reason);
    // Starts the stored spec again (nothing before the first start); a
    // program still running is stopped first, as `terminate` does, and the
    // new one starts when it has ended.
    void restart();
    void requestRestart();
    // UTF-8 bytes straight to the process, without a line end; never reported
    // as user input.
    void send(const QString& text);
    // Text for the agent's input line as the program takes pasted text: in a
    // bracketed paste when it asked for them (escape characters dropped),
    // line breaks as carriage returns; never reported as user input. An
    // agent reads keys that come fast as a paste anyway, and a Return
    // pressed soon after them as a newline inside it.
    void sendMessage(const QString& text);
    void sendSubmit();
    // Ctrl+U, as the program asked for keys to be sent: clears the line.
    void sendClearLine();
    // Types the text once the screen shows something, polling every 0.1 s until
    // the time-out; dropped when the process ended or the time ran out.
    void sendWhenReady(const QString& text, double timeoutSeconds);
    // Hang-up now, kill after the grace when still running.
    void terminate(double graceSeconds);
    void focusTerminal();
    static void yieldKeyboard();

    QString screenText() const;
    // Counts the screen's changes; how long it has shown what it shows now.
    quint64 screenChangeCount() const;
    qint64 screenStillMilliseconds() const;
    std::optional<QString> selectedText() const;
    bool isForegroundBusy() const;

    // The time source (tests move it).
    Clock clock;

signals:
    void changed();

private:
    void applyTheme();
    // Hang-up now, kill after the grace when still running.
    void stop(double graceSeconds);
    void beginStart(const PanelLaunchSpec& spec);
    void endStart(const PanelLaunchSpec& spec, bool started, const std::optional<PanelProcessRecord>& record = std::nullopt);
    void processFinished(std::optional<int> status);
    void titleSet(const QString& title);
    void attemptSend(const QString& text, QDateTime deadline);

    QString m_panelId;
    QPointer<OrloTerminalView> m_terminalView;
    std::optional<qint32> m_exitCode;
    std::optional<QString> m_startupError;
    std::optional<PanelExitAction> m_exitAction;
    QString m_title;
    bool m_intentionalTermination = false;
    bool m_restartWhenEnded = false;
    std::optional<PanelLaunchSpec> m_launchSpec;
    std::optional<QDateTime> m_startedAt;
};

} // namespace orlo
