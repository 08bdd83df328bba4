#include "OrloShell/Terminal/TerminalSession.h"

namespace orlo {

TerminalSession::TerminalSession(int rows, int columns, int scrollbackLines, QObject* parent)
    : QObject(parent), m_emulator(std::make_unique<TerminalEmulator>(rows, columns, scrollbackLines))
{
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(frameMilliseconds);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        m_paintedChanges = m_emulator->changeCount();
        emit screenChanged();
    });

    m_emulator->onOutput = [this](const char* data, size_t size, bool userInput) {
        if (outputHandler)
            outputHandler(data, size, userInput);
        else
            m_process.write(data, size);
    };
    m_emulator->onTitleChanged = [this](const QString& title) { emit titleChanged(title); };
    m_emulator->onBell = [this] { emit bell(); };
    m_emulator->onSelectionChanged = [this] {
        scheduleFrame();
        emit selectionChanged();
    };

    m_process.onData = [this](const char* data, size_t size) {
        m_emulator->feed(data, size);
        scheduleFrame();
    };
    connect(&m_process, &PseudoTerminalProcess::finished, this, [this](std::optional<int> status) {
        scheduleFrame();
        emit finished(status);
    });
}

TerminalSession::~TerminalSession() = default;

bool TerminalSession::start(const QString& executable, const QStringList& arguments, const QStringList& environment,
                            const QString& workingDirectory)
{
    return m_process.start(executable, arguments, environment, workingDirectory, m_emulator->rows(), m_emulator->columns());
}

void TerminalSession::resize(int rows, int columns)
{
    if (rows == m_emulator->rows() && columns == m_emulator->columns())
        return;
    m_emulator->resize(rows, columns);
    m_process.resize(m_emulator->rows(), m_emulator->columns());
    scheduleFrame();
}

void TerminalSession::scheduleFrame()
{
    if (!m_frameTimer.isActive())
        m_frameTimer.start();
}

} // namespace orlo
