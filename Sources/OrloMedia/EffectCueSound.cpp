/*
 * Plays each cue through one reused QSoundEffect and turns that effect's playing and status
 * changes into the ended signal.
 */
#include "OrloMedia/EffectCueSound.h"

#include <QSoundEffect>
#include <QUrl>

namespace orlo {

EffectCueSound::EffectCueSound(QObject* parent)
    : CueSound(parent)
    , m_effect(new QSoundEffect(this))
{
    connect(m_effect, &QSoundEffect::playingChanged, this, [this] {
        // A failed load is left to the status handler below, which ends the cue on Error.
        if (!m_effect->isPlaying() && m_effect->status() == QSoundEffect::Ready)
            emit ended();
    });
    connect(m_effect, &QSoundEffect::statusChanged, this, [this] {
        if (m_effect->status() == QSoundEffect::Error)
            emit ended();
    });
}

void EffectCueSound::play(const QUrl& source)
{
    m_effect->setSource(source);
    m_effect->play();
}

void EffectCueSound::stop()
{
    m_effect->stop();
}

} // namespace orlo
