/*
 * Starts cue sounds and makes sure each one is released. play() reads the WAV length, creates a
 * sound and a deadline timer, and records both in m_playing, the list that also decides whether an
 * attention cue may start. The sound's own ended signal and the deadline both lead to finish(),
 * and whichever comes first does the work.
 */
#include "SoundPlayer.h"

#include "Orlo/Attention/CueSound.h"
#include "Orlo/Media/MediaModule.h"

#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

namespace orlo {

namespace {

// Added to the sound's length: a cue of 400 ms is given up after 1400 ms.
constexpr int graceMilliseconds = 1000;

// Media sources need a URL, so the resource path ":/a.wav" becomes "qrc:/a.wav".
QUrl urlOf(const QString& path)
{
    return path.startsWith(u':') ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path);
}

} // namespace

SoundPlayer::SoundPlayer(QString resourceRoot, QObject* parent) : QObject(parent), m_root(std::move(resourceRoot))
{
}

SoundPlayer::~SoundPlayer()
{
    for (const Playing& playing : std::as_const(m_playing))
        delete playing.sound;
}

SoundPlayer& SoundPlayer::shared()
{
    // Never deleted, so it stays usable while other static objects are torn down at exit.
    static SoundPlayer* player = new SoundPlayer();
    return *player;
}

QList<SoundCue> SoundPlayer::playing() const
{
    QList<SoundCue> cues;
    for (const Playing& playing : m_playing)
        cues.append(playing.cue);
    return cues;
}

std::optional<int> SoundPlayer::lengthMilliseconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(4096);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return std::nullopt;
    quint32 byteRate = 0;
    for (qsizetype at = 12; at + 8 <= head.size();) {
        const QByteArray id = head.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(head.constData() + at + 4);
        if (id == "fmt " && at + 20 <= head.size())
            byteRate = qFromLittleEndian<quint32>(head.constData() + at + 16);
        // Length is data size over byte rate: 88200 bytes at 176400 per second give 500 ms. The
        // format chunk must come first, and both must begin within the 4096 bytes read.
        if (id == "data")
            return byteRate ? std::optional(int(qint64(size) * 1000 / byteRate)) : std::nullopt;
        // Chunks are padded to even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

void SoundPlayer::play(SoundCue cue)
{
    if (SoundCues::isAttention(cue)) {
        for (const Playing& playing : std::as_const(m_playing)) {
            if (SoundCues::isAttention(playing.cue))
                return;
        }
    }
    const QString path = m_root + u'/' + SoundCues::resourceName(cue) + QStringLiteral(".wav");
    // Only successful lengths are remembered; an unreadable file is tried again at the next cue.
    if (!m_lengths.contains(cue)) {
        const std::optional<int> length = lengthMilliseconds(path);
        if (!length)
            return;
        m_lengths.insert(cue, *length);
    }
    // Loaded now when a cue comes before the first window's paint; a library
    // that cannot be loaded is logged once.
    const MediaModule::Media* media = MediaModule::media();
    if (!media)
        return;

    CueSound* sound = media->makeCueSound(this);
    auto* deadline = new QTimer(sound);
    deadline->setSingleShot(true);
    deadline->setInterval(m_lengths.value(cue) + graceMilliseconds);
    connect(deadline, &QTimer::timeout, this, [this, sound] { finish(sound); });
    connect(sound, &CueSound::ended, this, [this, sound] { finish(sound); });
    // Listed before playback starts, so an ended signal sent from within play() finds its entry.
    m_playing.append(Playing{sound, cue, deadline});
    deadline->start();
    sound->play(urlOf(path));
}

void SoundPlayer::finish(CueSound* sound)
{
    for (qsizetype i = 0; i < m_playing.size(); ++i) {
        if (m_playing[i].sound != sound)
            continue;
        const SoundCue cue = m_playing[i].cue;
        m_playing.removeAt(i);
        // Disconnected first, so stopping cannot call back here. Deletion is deferred because the
        // caller may be a signal of the sound itself or of its timer.
        sound->disconnect(this);
        sound->stop();
        sound->deleteLater();
        emit finished(cue);
        return;
    }
}

} // namespace orlo
