/*
 * Sums the squares of a buffer's samples and maps their root mean square to a meter level, through
 * one scale shared by both sample formats.
 */
#include "Orlo/Dictation/SpeechEngine.h"

#include <cmath>

namespace orlo::SpeechLevel {

namespace {

double fromRootMeanSquare(float rms)
{
    // A root mean square of 0.101 gives 0.099 / 0.198, which is 0.5.
    const float level = (rms - 0.002f) / 0.198f;
    if (level >= 0) // false for NaN too
        return double(std::min(level, 1.0f));
    return 0;
}

} // namespace

double amplitude(const float* samples, qsizetype frames, int channels)
{
    if (frames <= 0 || !samples)
        return 0;
    const qsizetype count = frames * channels;
    float sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += samples[i] * samples[i];
    return fromRootMeanSquare(std::sqrt(sum / float(count)));
}

double amplitude(const qint16* samples, qsizetype count)
{
    if (count <= 0 || !samples)
        return 0;
    float sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // Full scale is 32768, so -32768 becomes exactly -1 and 16384 becomes 0.5.
        const float sample = float(samples[i]) / 32768.0f;
        sum += sample * sample;
    }
    return fromRootMeanSquare(std::sqrt(sum / float(count)));
}

} // namespace orlo::SpeechLevel
