#pragma once

#include "Orlo/Dictation/AudioCapture.h"

#include <QTimer>

namespace orlo {

// Audio its owner hands in, such as a recording: delivered in buffers of 1024
// samples, at the pace of speech or as fast as the event loop runs. Stopping
// early leaves the rest unheard, as a released microphone would.
class FedAudioCapture : public AudioCapture {
    Q_OBJECT

public:
    static constexpr int bufferSamples = 1024;

    // realTime: one buffer per 64 ms, as a microphone would.
    explicit FedAudioCapture(QByteArray pcm, bool realTime = false, QObject* parent = nullptr);

    bool start(QString* error) override;
    void stop() override;
    bool isDrained() const { return m_offset >= m_pcm.size(); }

signals:
    // Every sample was delivered.
    void drained();

private:
    void deliverNext();

    QByteArray m_pcm;
    qsizetype m_offset = 0;
    QTimer m_timer;
};

} // namespace orlo
