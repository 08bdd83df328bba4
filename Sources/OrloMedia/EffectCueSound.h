#pragma once

#include "Orlo/Attention/CueSound.h"

class QSoundEffect;

namespace orlo {

// A cue sound through Qt Multimedia's sound effect, which plays short
// uncompressed sounds with little delay.
class EffectCueSound : public CueSound {
    Q_OBJECT

public:
    explicit EffectCueSound(QObject* parent = nullptr);

    void play(const QUrl& source) override;
    void stop() override;

private:
    QSoundEffect* m_effect;
};

} // namespace orlo
