#pragma once

#include <QString>

#include <functional>

namespace orlo {

// A failure of the microphone or of the recogniser while listening.
struct SpeechError {
    enum class Kind {
        audio,       // the microphone could not be opened or stopped delivering
        recognition, // the recogniser failed (its model could not be loaded)
        serviceOff,  // the desktop's speech service is switched off
    };
    Kind kind = Kind::audio;
    QString message;
    bool operator==(const SpeechError&) const = default;
};

// Turns what the microphone hears into text. Every callback arrives on the
// main thread.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // Begins listening; false when it did not (no recogniser, or the
    // microphone could not start, in which case onError follows once).
    // onPartial gets the best transcription of everything heard since this
    // start, each call superseding the last; onLevel the level of each
    // captured buffer, 0 to 1. Only call it while not listening.
    virtual bool start(std::function<void(const QString&)> onPartial, std::function<void(double)> onLevel,
                       std::function<void(const SpeechError&)> onError)
        = 0;
    // Ends listening; safe when idle. The words heard up to here reach
    // onPartial before it returns when the recogniser finishes them in time.
    virtual void stop() = 0;
};

// The microphone level of a buffer: its root mean square over every sample of
// every channel, 0 at 0.002 or less, 1 at 0.2 or more, linear between.
namespace SpeechLevel {

double amplitude(const float* samples, qsizetype frames, int channels);
// Signed 16-bit samples, read as a fraction of full scale.
double amplitude(const qint16* samples, qsizetype count);

} // namespace SpeechLevel

} // namespace orlo
