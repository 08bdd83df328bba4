/*
 * Joins a program on a pseudo-terminal to an emulator and turns their activity into Qt signals.
 * Program output passes through receive() into the emulator, and the emulator's own output goes
 * back to the program unless outputHandler takes it. Output, resizes, selection changes and the
 * program's end all ask for a frame from one shared timer, which frameDue() answers with
 * screenChanged.
 */
#include "OrloShell/Terminal/TerminalSession.h"

namespace orlo {

TerminalSession::TerminalSession(int rows, int columns, int scrollbackLines, QObject* parent)
    : QObject(parent), m_emulator(std::make_unique<TerminalEmulator>(rows, columns, scrollbackLines))
{
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(frameMilliseconds);
    connect(&m_frameTimer, &QTimer::timeout, this, &TerminalSession::frameDue);

    // The handler is looked up on each call, so it can be set or replaced after construction.
    m_emulator->onOutput = [this](const char* data, size_t size, bool userInput) {
        if (outputHandler)
            outputHandler(data, size, userInput);
        else
            m_process.write(data, size);
    };
    m_emulator->onTitleChanged = [this](const QString& title) { emit titleChanged(title); };
    m_emulator->onBell = [this] { emit bell(); };
    m_emulator->onSelectionChanged = [this] {
        requestFrame();
        emit selectionChanged();
    };

    m_process.onData = [this](const char* data, size_t size) { receive(data, size); };
    connect(&m_process, &PseudoTerminalProcess::finished, this, [this](std::optional<int> status) {
        requestFrame();
        emit finished(status);
    });
}

TerminalSession::~TerminalSession() = default;

bool TerminalSession::start(const QString& executable, const QStringList& arguments, const QStringList& environment,
                            const QString& workingDirectory)
{
    return m_process.start(executable, arguments, environment, workingDirectory, m_emulator->rows(), m_emulator->columns());
}

bool TerminalSession::adopt(SpawnedTerminal spawned)
{
    return m_process.adopt(std::move(spawned), m_emulator->rows(), m_emulator->columns());
}

void TerminalSession::receive(const char* data, size_t size)
{
    m_emulator->feed(data, size);
    requestFrame();
}

void TerminalSession::resize(int rows, int columns)
{
    if (rows == m_emulator->rows() && columns == m_emulator->columns())
        return;
    m_emulator->resize(rows, columns);
    // Passes on the size the emulator reports after resizing, so the program and the screen agree
    // on it.
    m_process.resize(m_emulator->rows(), m_emulator->columns());
    requestFrame();
}

void TerminalSession::frameDue()
{
    if (m_emulator->synchronizedUpdate()) {
        if (!m_held.isValid())
            m_held.start();
        // Waits for the shorter of the two times to keep to the limit: 145 ms into a held update 5
        // ms are left, so the timer runs for 5 ms, not 16.
        const qint64 left = synchronizedUpdateLimitMilliseconds - m_held.elapsed();
        if (left > 0) {
            m_frameTimer.start(int(std::min<qint64>(left, frameMilliseconds)));
            return;
        }
    }
    m_held.invalidate();
    emit screenChanged();
}

bool TerminalSession::holdsFrame() const
{
    return m_emulator->synchronizedUpdate() && (!m_held.isValid() || m_held.elapsed() < synchronizedUpdateLimitMilliseconds);
}

void TerminalSession::requestFrame()
{
    // A running timer is left alone, as restarting it would let steady output postpone the frame
    // again and again. The interval is passed explicitly because a held frame may have left a
    // shorter one set.
    if (!m_frameTimer.isActive())
        m_frameTimer.start(frameMilliseconds);
}

} // namespace orlo
