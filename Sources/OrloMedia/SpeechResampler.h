#pragma once

#include <QAudioFormat>
#include <QByteArray>

namespace orlo {

// Turns a microphone's own format (any rate, channel count and sample
// format) into the recogniser's 16 kHz mono signed 16-bit samples: channels
// averaged, then resampled by linear interpolation. Keeps its place across
// buffers, so a stream cut anywhere converts as a whole.
class SpeechResampler {
public:
    explicit SpeechResampler(const QAudioFormat& from);

    bool isValid() const { return m_bytesPerFrame > 0 && m_rate > 0; }
    QByteArray convert(const QByteArray& input);

private:
    float sampleAt(const char* frame, int channel) const;

    QAudioFormat::SampleFormat m_format;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    int m_bytesPerFrame = 0;
    int m_rate = 0;
    QByteArray m_partial; // bytes of an incomplete frame
    double m_position = 0; // the next output's place in input frames, from the carried frame
    float m_previous = 0; // the last input frame of the previous buffer
    bool m_hasPrevious = false;
};

} // namespace orlo
