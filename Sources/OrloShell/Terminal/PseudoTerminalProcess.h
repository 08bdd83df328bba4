#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace orlo {

// A program started on a pseudo-terminal of its own that no
// PseudoTerminalProcess has taken over yet. Starting one may wait for the
// program's exec, so it can be done on any thread; the one that owns the
// terminal then adopts it. One that is never adopted is killed with its
// process group and reaped.
class SpawnedTerminal {
public:
    SpawnedTerminal() = default;
    SpawnedTerminal(qint32 pid, int master) : m_pid(pid), m_master(master) {}
    SpawnedTerminal(SpawnedTerminal&& other) noexcept;
    SpawnedTerminal& operator=(SpawnedTerminal&& other) noexcept;
    SpawnedTerminal(const SpawnedTerminal&) = delete;
    SpawnedTerminal& operator=(const SpawnedTerminal&) = delete;
    ~SpawnedTerminal();

    // Starts the program by its path with exactly this environment
    // ("NAME=value" entries) in the directory, as the leader of a new session
    // whose controlling terminal is the new one. Invalid, with no process,
    // when it could not be run (missing, not executable, no such directory,
    // exec failed); the reason is logged. Safe on any thread.
    static SpawnedTerminal spawn(const QString& executable, const QStringList& arguments, const QStringList& environment,
                                 const QString& workingDirectory, int rows, int columns);

    bool isValid() const { return m_pid > 0; }
    qint32 pid() const { return m_pid; }

private:
    friend class PseudoTerminalProcess;
    // Hands the process over: this no longer owns it.
    void release();

    qint32 m_pid = 0;
    int m_master = -1;
};

// One child process on its own pseudo-terminal. The child is a session leader
// with the terminal as its controlling terminal, so it and its jobs form their
// own process groups. Output is read as it arrives and handed to `onData`; the
// end is reported once, after the remaining output was read.
class PseudoTerminalProcess : public QObject {
    Q_OBJECT
public:
    explicit PseudoTerminalProcess(QObject* parent = nullptr);
    ~PseudoTerminalProcess() override;

    // Starts the program by its path with exactly this environment ("NAME=value"
    // entries) in the directory. False, with no process, when the program could
    // not be run (missing, not executable, exec failed) or one runs already.
    bool start(const QString& executable, const QStringList& arguments, const QStringList& environment,
               const QString& workingDirectory, int rows, int columns);
    // Takes over a program started elsewhere and sizes its terminal. False
    // when it is invalid or one runs already (an unadopted one is ended).
    bool adopt(SpawnedTerminal spawned, int rows, int columns);

    // The child's process id while it runs (and after it ended, until the next
    // start); 0 when none was started.
    qint32 pid() const { return m_pid; }
    // The terminal's controlling descriptor; -1 once closed.
    int masterDescriptor() const { return m_master; }
    bool isRunning() const { return m_running; }

    // Bytes for the program's terminal. Those written before the first
    // program is taken over (it starts on a worker while its panel already
    // takes keys) wait for it; once a program ran, none goes anywhere until
    // the next one is started.
    void write(const QByteArray& bytes);
    void write(const char* data, size_t size);
    void resize(int rows, int columns);

    std::function<void(const char* data, size_t size)> onData;

signals:
    // The process ended: its exit status, 128 + the signal when a signal ended
    // it, or no value when the status could not be read.
    void finished(std::optional<int> status);

private:
    enum class ReadOutcome { drained, ended, moreLeft };
    // Reads and hands on the terminal's output, at most `rounds` reads.
    ReadOutcome readRounds(int rounds);
    void readAvailable();
    void flushWrites();
    void pollChild();
    void closeMaster();
    void reportExit(std::optional<int> status);

    qint32 m_pid = 0;
    int m_master = -1;
    bool m_running = false;
    QByteArray m_pendingWrites;
    // No program was taken over yet: what is written waits for the first.
    bool m_awaitingFirst = true;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_pollTimer = nullptr;
    // Readable once the program ended (a pidfd); without one the timer polls.
    int m_exitDescriptor = -1;
    QSocketNotifier* m_exitNotifier = nullptr;
    bool m_masterClosed = false;
};

} // namespace orlo
