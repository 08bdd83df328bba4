#pragma once

#include "Orlo/Dictation/SpeechDecoder.h"

#include <QString>

#include <memory>

class QObject;

namespace orlo {

class AudioCapture;
class CueSound;

// Sound and speech live in a library of their own (libOrloMedia.so: Qt
// Multimedia and PocketSphinx), which the program does not link: loading the
// twenty-odd libraries they bring would hold up the first window. The program
// loads it once its first window is painted (loadSoon), or at once when a
// sound or dictation is needed sooner. The library installs its makers as it
// loads; a program that links it has them from the start.
namespace MediaModule {

struct Media {
    // A cue sound, not yet playing.
    CueSound* (*makeCueSound)(QObject* parent);
    // The desktop's default microphone, not yet started.
    std::unique_ptr<AudioCapture> (*makeMicrophoneCapture)();
    // A decoder over the model (about two seconds); any thread.
    SpeechDecoder::Loader loadDecoder;
};

// Called by the library as it loads.
void install(const Media* media);

// The makers, loading the library now when it is not loaded yet; null when
// it cannot be loaded (the failure is logged once).
const Media* media();
bool isLoaded();
// Loads the library from the event loop, unless it is loaded by then.
void loadSoon();
// Loads the library from the path; false with the reason when it cannot be
// loaded or installs no makers. media() tries beside the program and in
// <prefix>/lib/orlo/.
bool loadLibrary(const QString& path, QString* error);

} // namespace MediaModule

} // namespace orlo
