#pragma once

#include <QString>

namespace orlo {

// The files of a PocketSphinx recogniser: the acoustic model folder, the
// language model and the pronunciation dictionary. English only.
struct SpeechModel {
    QString acousticModel;
    QString languageModel;
    QString dictionary;

    // Debian's US English model (package pocketsphinx-en-us).
    static SpeechModel usEnglish();
    // All three are there.
    bool isInstalled() const;

    bool operator==(const SpeechModel&) const = default;
};

} // namespace orlo
