#pragma once

#include "OrloCore/Attention/SoundCue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QTimer;

namespace orlo {

class CueSound;

// Plays the cue sounds, one attention cue at a time: an attention cue asked
// for while another still plays is dropped, not queued. Lifecycle cues always
// play. A sound that fails, errors or never reports its end is let go after
// its length and one more second, so a broken sound never silences later
// cues. The sounds play through the media library (MediaModule); without it
// nothing plays. Main thread.
class SoundPlayer : public QObject {
    Q_OBJECT

public:
    // The sounds are <resourceRoot>/<resource name>.wav.
    explicit SoundPlayer(QString resourceRoot = QStringLiteral(":/orlo/sounds"), QObject* parent = nullptr);
    ~SoundPlayer() override;

    // The process's player over the application's own sounds.
    static SoundPlayer& shared();

    void play(SoundCue cue);

    // The cues started and not yet finished, in order of start.
    QList<SoundCue> playing() const;

    // The sound's length in milliseconds, read from its header; none when the
    // file is missing or not a PCM WAV.
    static std::optional<int> lengthMilliseconds(const QString& path);

signals:
    void finished(SoundCue cue);

private:
    struct Playing {
        CueSound* sound;
        SoundCue cue;
        QTimer* deadline;
    };

    void finish(CueSound* sound);

    QString m_root;
    QList<Playing> m_playing;
    QHash<SoundCue, int> m_lengths;
};

} // namespace orlo
