/*
 * Records from the default microphone and emits the audio as samples, preferably 16-bit mono at
 * sampleRate. When the device does not support that, its preferred format is opened and each chunk
 * goes through a resampler first. start opens the device and connects its signals, readAvailable
 * passes the data on, and stop reads out the rest before closing.
 */
#include "OrloMedia/MicrophoneCapture.h"

#include "OrloMedia/SpeechResampler.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

namespace orlo {

MicrophoneCapture::MicrophoneCapture(QObject* parent)
    : AudioCapture(parent)
{
}

MicrophoneCapture::~MicrophoneCapture()
{
    // Unlike stop, this does not read out what is still buffered.
    if (m_source)
        m_source->stop();
    m_source.reset();
}

bool MicrophoneCapture::start(QString* error)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        if (error)
            *error = QStringLiteral("No microphone is connected.");
        return false;
    }
    QAudioFormat wanted;
    wanted.setSampleRate(sampleRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Int16);
    QAudioFormat format = wanted;
    if (!device.isFormatSupported(wanted)) {
        format = device.preferredFormat();
        m_resampler = std::make_unique<SpeechResampler>(format);
        if (!m_resampler->isValid()) {
            if (error)
                *error = QStringLiteral("The microphone's audio format is not supported.");
            return false;
        }
    }
    m_source = std::make_unique<QAudioSource>(device, format);
    // About 64 ms per read, as the recogniser likes its buffers.
    m_source->setBufferSize(format.bytesForDuration(64000) * 4);
    // The source owns the device it returns, so m_device is usable only while m_source lives.
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        if (error)
            *error = QStringLiteral("The microphone could not be opened.");
        m_source.reset();
        return false;
    }
    connect(m_device, &QIODevice::readyRead, this, &MicrophoneCapture::readAvailable);
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
            emit failed(QStringLiteral("The microphone stopped delivering audio."));
    });
    return true;
}

void MicrophoneCapture::stop()
{
    if (!m_source)
        return;
    // Has to come before the source stops, while the device can still be read, or the end of the
    // recording would be lost.
    readAvailable();
    // Cut off before stopping, so that the change to StoppedState cannot be reported as a failure.
    disconnect(m_source.get(), nullptr, this, nullptr);
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_source->stop();
    // Destroyed now, not later: its parting run of the event loop must never
    // meet this capture's own deletion.
    m_source.reset();
}

void MicrophoneCapture::readAvailable()
{
    if (!m_device)
        return;
    const QByteArray data = m_device->readAll();
    if (data.isEmpty())
        return;
    if (m_resampler) {
        // A chunk that converts to nothing is not announced.
        const QByteArray converted = m_resampler->convert(data);
        if (!converted.isEmpty())
            emit samples(converted);
    } else {
        emit samples(data);
    }
}

} // namespace orlo
