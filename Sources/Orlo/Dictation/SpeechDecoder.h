#pragma once

#include "Orlo/Dictation/SpeechModel.h"
#include "OrloCore/Foundation/Result.h"

#include <QString>

#include <memory>

namespace orlo {

// A recogniser's decoder: 16 kHz mono signed 16-bit audio in, words out. Not
// thread-safe: one thread uses it at a time.
class SpeechDecoder {
public:
    // Loads a decoder over the model; the failure says which file.
    using Loader = Result<std::unique_ptr<SpeechDecoder>> (*)(const SpeechModel& model);

    virtual ~SpeechDecoder() = default;

    // Starts an utterance, dropping any unfinished one.
    virtual void begin() = 0;
    // Decodes more audio; the best words so far.
    virtual QString process(const qint16* samples, qsizetype count) = 0;
    // Ends the utterance; its words.
    virtual QString finish() = 0;
};

} // namespace orlo
