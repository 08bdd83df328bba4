#pragma once

#include "Orlo/Dictation/SpeechModel.h"
#include "OrloCore/Foundation/Result.h"

#include <QString>

#include <memory>

namespace orlo {

// One PocketSphinx decoder: 16 kHz mono signed 16-bit audio in, words out.
// Single pass, so the words it has while listening are the ones it ends with.
// Not thread-safe: one thread uses it at a time.
class PocketSphinxDecoder {
public:
    // Loads the model (about two seconds); the failure says which file.
    static Result<std::unique_ptr<PocketSphinxDecoder>> load(const SpeechModel& model);
    ~PocketSphinxDecoder();

    // Starts an utterance, dropping any unfinished one.
    void begin();
    // Decodes more audio; the best words so far.
    QString process(const qint16* samples, qsizetype count);
    // Ends the utterance; its words.
    QString finish();

private:
    struct Handles;
    explicit PocketSphinxDecoder(std::unique_ptr<Handles> handles);
    QString hypothesis() const;

    std::unique_ptr<Handles> m_handles;
    bool m_inUtterance = false;
};

} // namespace orlo
