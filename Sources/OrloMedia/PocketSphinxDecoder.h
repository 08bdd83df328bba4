#pragma once

#include "Orlo/Dictation/SpeechDecoder.h"

#include <memory>

namespace orlo {

// One PocketSphinx decoder. Single pass, so the words it has while listening
// are the ones it ends with.
class PocketSphinxDecoder : public SpeechDecoder {
public:
    // Loads the model (about two seconds); the failure says which file.
    static Result<std::unique_ptr<SpeechDecoder>> load(const SpeechModel& model);
    ~PocketSphinxDecoder() override;

    void begin() override;
    QString process(const qint16* samples, qsizetype count) override;
    QString finish() override;

private:
    struct Handles;
    explicit PocketSphinxDecoder(std::unique_ptr<Handles> handles);
    QString hypothesis() const;

    std::unique_ptr<Handles> m_handles;
    bool m_inUtterance = false;
};

} // namespace orlo
