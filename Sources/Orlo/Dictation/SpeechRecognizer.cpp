/*
 * Runs a decoder on a worker thread that takes begin, feed and finish commands from a queue in the
 * order they were given. begin() and feed() return once their command is queued, while finish()
 * waits for perform() to put the session's result in m_results. The mutex guards the queue, the
 * results and the progress counters; the decoder and the current session belong to the worker and
 * need no lock.
 */
#include "Orlo/Dictation/SpeechRecognizer.h"

#include <chrono>

namespace orlo {

SpeechRecognizer::SpeechRecognizer(SpeechModel model, SpeechDecoder::Loader loadDecoder, Events events)
    : m_model(std::move(model))
    , m_loadDecoder(loadDecoder)
    , m_events(std::move(events))
{
    // Started last, because run() uses the mutex, the queue and the conditions at once.
    m_thread = std::thread([this] { run(); });
}

SpeechRecognizer::~SpeechRecognizer()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep. Commands still queued are dropped, but join() waits for the one under way,
        // even a model load.
        m_stopping = true;
    }
    m_queued.notify_all();
    m_thread.join();
}

void SpeechRecognizer::begin(quint64 session)
{
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back({Command::Kind::begin, session, {}});
    }
    m_queued.notify_one();
}

void SpeechRecognizer::feed(quint64 session, QByteArray samples)
{
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back({Command::Kind::feed, session, std::move(samples)});
    }
    m_queued.notify_one();
}

std::optional<QString> SpeechRecognizer::finish(quint64 session, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    m_commands.push_back({Command::Kind::finish, session, {}});
    m_queued.notify_one();
    // The first session waits for the model to load and then for all the
    // audio held meanwhile: only a recogniser that stopped getting on is
    // given up on, and none is waited for past the longest wait.
    const auto giveUpAt = std::chrono::steady_clock::now() + longestFinishWait;
    quint64 steps = m_steps;
    for (;;) {
        // With a 2000 ms time-out and a load of five seconds, the waits at two and four seconds
        // end with a command under way, so waiting goes on, up to the longest wait.
        const auto until = std::min(giveUpAt, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
        const bool done = m_finished.wait_until(lock, until, [&] { return m_results.contains(session); });
        if (done)
            return m_results.take(session);
        // Gives up when a whole wait passed with no command completed and none is under way now.
        if ((m_steps == steps && !m_performing) || std::chrono::steady_clock::now() >= giveUpAt)
            return std::nullopt;
        steps = m_steps;
    }
}

void SpeechRecognizer::run()
{
    for (;;) {
        Command command;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [&] { return m_stopping || !m_commands.empty(); });
            if (m_stopping)
                return;
            command = std::move(m_commands.front());
            m_commands.pop_front();
            // Set under the same lock as the removal, so finish() cannot see a command that is
            // neither queued nor under way.
            m_performing = true;
        }
        // Runs without the lock, so feed() does not wait for decoding and an event handler may
        // queue more commands.
        perform(command);
        {
            std::lock_guard lock(m_mutex);
            m_performing = false;
            ++m_steps;
        }
    }
}

void SpeechRecognizer::perform(const Command& command)
{
    switch (command.kind) {
    case Command::Kind::begin: {
        m_current = command.session;
        m_lastWords.clear();
        // After a failed load the decoder stays null: this session's audio is ignored, and the
        // next begin tries to load again.
        if (!m_decoder) {
            auto loaded = m_loadDecoder ? m_loadDecoder(m_model)
                                        : Result<std::unique_ptr<SpeechDecoder>>::failure(
                                              QStringLiteral("the recogniser's library could not be loaded"));
            if (!loaded) {
                if (m_events.failed)
                    m_events.failed(command.session, loaded.reason());
                return;
            }
            m_decoder = std::move(loaded).value();
        }
        m_decoder->begin();
        return;
    }
    case Command::Kind::feed: {
        if (command.session != m_current || !m_decoder)
            return;
        const QString words = m_decoder->process(reinterpret_cast<const qint16*>(command.samples.constData()),
                                                 command.samples.size() / qsizetype(sizeof(qint16)));
        // Most useful during pauses, when more audio leaves the words as they were and no event is
        // needed.
        if (words != m_lastWords) {
            m_lastWords = words;
            if (m_events.words)
                m_events.words(command.session, words);
        }
        return;
    }
    case Command::Kind::finish: {
        // Stays empty for a session that is not current or has no decoder; it is stored all the
        // same, so that finish() returns at once and does not run into its time-out.
        std::optional<QString> words;
        if (command.session == m_current && m_decoder)
            words = m_decoder->finish();
        {
            std::lock_guard lock(m_mutex);
            // Only the last session's result is kept for a late reader.
            m_results.clear();
            m_results.insert(command.session, words);
        }
        m_finished.notify_all();
        return;
    }
    }
}

} // namespace orlo
