#pragma once

#include "Orlo/Dictation/SpeechDecoder.h"
#include "Orlo/Dictation/SpeechModel.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace orlo {

// Recognises speech on a thread of its own, so decoding never holds up the
// caller. Audio arrives in sessions (one per listening); the model is loaded
// at the first session and kept. Its events are called on its thread.
class SpeechRecognizer {
public:
    // The longest finish() waits, however the recogniser gets on.
    static constexpr std::chrono::seconds longestFinishWait{30};

    struct Events {
        // The best words of the session so far, each time they change.
        std::function<void(quint64 session, const QString& words)> words;
        // The session cannot be recognised (the model did not load).
        std::function<void(quint64 session, const QString& reason)> failed;
    };

    // loadDecoder is called on the recogniser's thread; without one every
    // session fails.
    SpeechRecognizer(SpeechModel model, SpeechDecoder::Loader loadDecoder, Events events);
    ~SpeechRecognizer();

    void begin(quint64 session);
    // 16 kHz mono signed 16-bit samples, in native byte order.
    void feed(quint64 session, QByteArray samples);
    // Ends the session once the audio fed so far is decoded and waits for
    // its words while the recogniser gets on (loading the model at the first
    // session, decoding what was fed), up to timeoutMs without any step done;
    // none on time-out or when it failed.
    std::optional<QString> finish(quint64 session, int timeoutMs);

private:
    struct Command {
        enum class Kind { begin, feed, finish } kind;
        quint64 session = 0;
        QByteArray samples;
    };
    void run();
    void perform(const Command& command);

    SpeechModel m_model;
    SpeechDecoder::Loader m_loadDecoder;
    Events m_events;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_finished;
    std::deque<Command> m_commands;
    QHash<quint64, std::optional<QString>> m_results; // finished sessions' words (none: failed)
    bool m_stopping = false;
    // Counts the commands performed, and whether one is under way (the
    // model's loading is one), for finish().
    quint64 m_steps = 0;
    bool m_performing = false;
    // Used on the worker thread only.
    std::unique_ptr<SpeechDecoder> m_decoder;
    quint64 m_current = 0;
    QString m_lastWords;
    std::thread m_thread;
};

} // namespace orlo
