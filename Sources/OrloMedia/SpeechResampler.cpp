/*
 * Converts raw microphone buffers to the recogniser's rate as mono 16-bit samples. Each call joins
 * leftover bytes to the new ones, averages the channels of every whole frame into a float, and
 * interpolates between neighbouring frames. The incomplete frame, the last whole frame and the
 * fractional place are carried over, so buffers must arrive in stream order and one object serves
 * one stream.
 */
#include "OrloMedia/SpeechResampler.h"

#include "Orlo/Dictation/AudioCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orlo {

SpeechResampler::SpeechResampler(const QAudioFormat& from)
    : m_format(from.sampleFormat())
    , m_channels(from.channelCount())
    , m_bytesPerSample(from.bytesPerSample())
    , m_bytesPerFrame(from.bytesPerFrame())
    , m_rate(from.sampleRate())
{
    // A zero frame size makes isValid() false, which stops convert() before it divides by it.
    if (m_format == QAudioFormat::Unknown || m_channels <= 0)
        m_bytesPerFrame = 0;
}

float SpeechResampler::sampleAt(const char* frame, int channel) const
{
    const char* p = frame + channel * m_bytesPerSample;
    switch (m_format) {
    case QAudioFormat::UInt8:
        // Unsigned samples rest at 128: 0 becomes -1, 128 becomes 0 and 255 about 0.99.
        return (float(quint8(*p)) - 128.0f) / 128.0f;
    case QAudioFormat::Int16: {
        qint16 v;
        // Copied, because a sample inside the byte buffer need not be aligned for its type.
        std::memcpy(&v, p, sizeof v);
        return float(v) / 32768.0f;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        std::memcpy(&v, p, sizeof v);
        return float(double(v) / 2147483648.0);
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    default:
        return 0;
    }
}

QByteArray SpeechResampler::convert(const QByteArray& input)
{
    if (!isValid())
        return {};
    QByteArray bytes = m_partial + input;
    const qsizetype frames = bytes.size() / m_bytesPerFrame;
    // With 4-byte frames, 10 bytes give 2 frames and keep 2 bytes for the next call.
    m_partial = bytes.mid(frames * m_bytesPerFrame);

    // Mono input frames, the last of the previous buffer first.
    std::vector<float> mono;
    mono.reserve(size_t(frames) + 1);
    if (m_hasPrevious)
        mono.push_back(m_previous);
    for (qsizetype f = 0; f < frames; ++f) {
        const char* frame = bytes.constData() + f * m_bytesPerFrame;
        float sum = 0;
        for (int c = 0; c < m_channels; ++c)
            sum += sampleAt(frame, c);
        mono.push_back(sum / float(m_channels));
    }
    if (mono.empty())
        return {};

    // Each output sample lies between two input frames; the last frame is
    // carried into the next buffer with the place relative to it.
    const double step = double(m_rate) / AudioCapture::sampleRate;
    QByteArray output;
    // Stopping before the last frame keeps index + 1 in range. At 48 kHz the step is 3: five first
    // frames give samples at 0 and 3, and the place 6 becomes 2 after the carried frame.
    while (m_position < double(mono.size() - 1)) {
        const auto index = size_t(m_position);
        const double fraction = m_position - double(index);
        const double value = mono[index] * (1.0 - fraction) + mono[index + 1] * fraction;
        // Float input may lie beyond 1: 1.5 would give about 49150, which does not fit 16 bits.
        const auto sample = qint16(std::clamp(std::lround(value * 32767.0), -32768L, 32767L));
        output.append(reinterpret_cast<const char*>(&sample), sizeof sample);
        m_position += step;
    }
    m_position -= double(mono.size() - 1);
    m_previous = mono.back();
    m_hasPrevious = true;
    return output;
}

} // namespace orlo
