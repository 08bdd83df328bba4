#pragma once

#include "Orlo/Dictation/AudioCapture.h"

#include <QPointer>

#include <memory>

class QAudioSource;
class QIODevice;

namespace orlo {

class SpeechResampler;

// The desktop's default microphone through Qt Multimedia, asked for 16 kHz
// mono 16-bit audio; a device that offers only another format is converted.
class MicrophoneCapture : public AudioCapture {
    Q_OBJECT

public:
    explicit MicrophoneCapture(QObject* parent = nullptr);
    ~MicrophoneCapture() override;

    bool start(QString* error) override;
    void stop() override;

private:
    void readAvailable();

    // Not a child: Qt's sound source runs the event loop while it is
    // destroyed, where a parent deleted meanwhile would delete it twice.
    // It is destroyed when capturing stops, before this capture can be.
    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_device;
    std::unique_ptr<SpeechResampler> m_resampler; // none when the device gives our format
};

} // namespace orlo
