#pragma once

#include "OrloShell/Terminal/PseudoTerminalProcess.h"
#include "OrloShell/Terminal/TerminalEmulator.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace orlo {

// A terminal without a display: a program on a pseudo-terminal whose output is
// parsed into a `TerminalEmulator` as it arrives. Views repaint on
// `screenChanged`, which fires at most once per frame, and not while the
// program draws a frame it marked as one update (for at most
// `synchronizedUpdateLimitMilliseconds`). Tests drive programs through it and
// read the screen.
class TerminalSession : public QObject {
    Q_OBJECT
public:
    static constexpr int frameMilliseconds = 16;
    static constexpr int synchronizedUpdateLimitMilliseconds = 150;

    explicit TerminalSession(int rows = 24, int columns = 80, int scrollbackLines = TerminalEmulator::defaultScrollbackLines,
                             QObject* parent = nullptr);
    ~TerminalSession() override;

    TerminalEmulator& emulator() { return *m_emulator; }
    const TerminalEmulator& emulator() const { return *m_emulator; }
    PseudoTerminalProcess& process() { return m_process; }
    const PseudoTerminalProcess& process() const { return m_process; }

    bool start(const QString& executable, const QStringList& arguments, const QStringList& environment, const QString& workingDirectory);
    // Takes over a program started elsewhere on a terminal of its own, sized
    // to the screen; false when it is invalid or a program runs already.
    bool adopt(SpawnedTerminal spawned);
    // Bytes straight to the program.
    void writeToProcess(const QByteArray& bytes) { m_process.write(bytes); }
    void writeToProcess(const char* data, size_t size) { m_process.write(data, size); }
    // Output of the program, as it arrives: parsed, and a frame follows.
    void receive(const char* data, size_t size);
    void receive(const QByteArray& data) { receive(data.constData(), size_t(data.size())); }
    // Resizes the screen and tells the program (SIGWINCH through the terminal).
    void resize(int rows, int columns);
    // The program's marked frame is still open and has not been waited for
    // longer than the limit: views keep showing the previous one.
    bool holdsFrame() const;
    // A `screenChanged` within a frame's time (or when a held frame ends).
    void requestFrame();

    // Where the emulator's bytes for the program go. By default they are
    // written to the process; a view routes them through its own hooks.
    std::function<void(const char* data, size_t size, bool userInput)> outputHandler;

signals:
    void screenChanged();
    void titleChanged(const QString& title);
    void bell();
    void selectionChanged();
    void finished(std::optional<int> status);

private:
    void frameDue();

    std::unique_ptr<TerminalEmulator> m_emulator;
    PseudoTerminalProcess m_process;
    QTimer m_frameTimer;
    QElapsedTimer m_held; // since the first frame held back, until one is shown
};

} // namespace orlo
