// The library's makers, installed for the program as the library loads.

#include "OrloMedia/EffectCueSound.h"
#include "OrloMedia/MicrophoneCapture.h"
#include "OrloMedia/PocketSphinxDecoder.h"

#include "Orlo/Media/MediaModule.h"

namespace orlo {

namespace {

CueSound* makeCueSound(QObject* parent)
{
    return new EffectCueSound(parent);
}

std::unique_ptr<AudioCapture> makeMicrophoneCapture()
{
    return std::make_unique<MicrophoneCapture>();
}

const MediaModule::Media media{&makeCueSound, &makeMicrophoneCapture, &PocketSphinxDecoder::load};

struct Installation {
    Installation() { MediaModule::install(&media); }
} installation;

} // namespace

} // namespace orlo
