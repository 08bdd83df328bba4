#pragma once

#include "Orlo/Dictation/AudioCapture.h"
#include "Orlo/Dictation/SpeechEngine.h"
#include "Orlo/Dictation/SpeechModel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace orlo {

class SpeechRecognizer;

// Dictation's speech engine: the microphone's audio recognised by PocketSphinx
// with Debian's US English model, English only. The capture runs on the main
// thread (a few kilobytes every 64 ms), the recogniser on its own thread; its
// words come back to the main thread. The model is loaded when listening
// first starts and kept.
class LiveSpeechEngine : public QObject, public SpeechEngine {
    Q_OBJECT

public:
    using CaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;
    // How long stop() waits for the words already heard, at most.
    static constexpr int defaultFinishTimeoutMs = 2000;

    // The default microphone and the installed model. The microphone and the
    // recogniser come from the media library (MediaModule).
    explicit LiveSpeechEngine(QObject* parent = nullptr);
    // Another audio source (recordings) or model.
    LiveSpeechEngine(CaptureFactory makeCapture, SpeechModel model, QObject* parent = nullptr);
    ~LiveSpeechEngine() override;

    bool start(std::function<void(const QString&)> onPartial, std::function<void(double)> onLevel,
               std::function<void(const SpeechError&)> onError) override;
    void stop() override;
    bool isListening() const { return m_capture != nullptr; }
    void setFinishTimeout(int milliseconds) { m_finishTimeoutMs = milliseconds; }
    // The capture of the running listening, if any (tests feed it).
    AudioCapture* capture() const { return m_capture; }

private:
    void deliverWords(quint64 session, const QString& words);

    CaptureFactory m_makeCapture;
    SpeechModel m_model;
    std::unique_ptr<SpeechRecognizer> m_recognizer;
    QPointer<AudioCapture> m_capture;
    quint64 m_session = 0;
    int m_finishTimeoutMs = defaultFinishTimeoutMs;
    QString m_lastWords;
    std::function<void(const QString&)> m_onPartial;
    std::function<void(double)> m_onLevel;
    std::function<void(const SpeechError&)> m_onError;
};

// Dictation's permission. The desktop has no speech permission to ask for and
// a microphone needs none, so it is granted; the answer comes on the next turn
// of the main loop, as a prompt's would.
namespace SpeechAuthorization {
void request(std::function<void(bool granted)> completion);
} // namespace SpeechAuthorization

} // namespace orlo
