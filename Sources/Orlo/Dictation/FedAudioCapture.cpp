/*
 * Feeds stored PCM through the capture interface, one buffer per timer tick, keeping its offset
 * when stopped so a new start carries on there.
 */
#include "Orlo/Dictation/FedAudioCapture.h"

namespace orlo {

FedAudioCapture::FedAudioCapture(QByteArray pcm, bool realTime, QObject* parent)
    : AudioCapture(parent)
    , m_pcm(std::move(pcm))
{
    m_timer.setInterval(realTime ? 1000 * bufferSamples / sampleRate : 0);
    connect(&m_timer, &QTimer::timeout, this, &FedAudioCapture::deliverNext);
}

bool FedAudioCapture::start(QString*)
{
    m_timer.start();
    return true;
}

void FedAudioCapture::stop()
{
    m_timer.stop();
}

void FedAudioCapture::deliverNext()
{
    // The end is noticed one tick after the last buffer, so drained follows all samples.
    if (isDrained()) {
        m_timer.stop();
        emit drained();
        return;
    }
    const QByteArray buffer = m_pcm.mid(m_offset, bufferSamples * qsizetype(sizeof(qint16)));
    m_offset += buffer.size();
    emit samples(buffer);
}

} // namespace orlo
