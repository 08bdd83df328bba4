#include "Orlo/Attention/SoundPlayer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

class SoundPlayerTest : public QObject {
    Q_OBJECT

private slots:
    // Every cue has its sound among the application's resources, short
    // enough to be a cue.
    void everyCueHasAShortSound()
    {
        for (SoundCue cue : SoundCues::all()) {
            const std::optional<int> length =
                SoundPlayer::lengthMilliseconds(QStringLiteral(":/orlo/sounds/") + SoundCues::resourceName(cue) + ".wav");
            QVERIFY2(length && *length > 40 && *length < 1000, qPrintable(SoundCues::name(cue)));
        }
    }

    // One attention cue at a time; lifecycle cues pass. Here (no audio device
    // in CI) a sound may never report its end: it is let go after its length
    // and a second, and the next attention cue plays.
    void oneAttentionCueAtATime()
    {
        SoundPlayer player;
        QSignalSpy finished(&player, &SoundPlayer::finished);
        player.play(SoundCue::blocked);
        player.play(SoundCue::errored);
        player.play(SoundCue::blocked);
        player.play(SoundCue::turnFinished);
        QCOMPARE(player.playing(), (QList<SoundCue>{SoundCue::blocked, SoundCue::turnFinished}));
        QTRY_VERIFY_WITH_TIMEOUT(player.playing().isEmpty(), 4000);
        QCOMPARE(finished.size(), 2);
        player.play(SoundCue::errored);
        QCOMPARE(player.playing(), QList<SoundCue>{SoundCue::errored});
    }

    // A missing or unreadable sound plays nothing and blocks nothing.
    void missingOrBrokenSounds()
    {
        QTemporaryDir dir;
        QFile broken(dir.filePath(QStringLiteral("needs-input.wav")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("RIFF\0\0\0\0WAVEjunk", 16);
        broken.close();
        SoundPlayer player(dir.path());
        player.play(SoundCue::blocked);
        player.play(SoundCue::errored);
        QVERIFY(player.playing().isEmpty());
        QCOMPARE(SoundPlayer::lengthMilliseconds(dir.filePath(QStringLiteral("absent.wav"))), std::nullopt);
    }
};

QTEST_MAIN(SoundPlayerTest)
#include "tst_SoundPlayer.moc"
