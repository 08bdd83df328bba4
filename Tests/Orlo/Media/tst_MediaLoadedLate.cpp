// The media library loaded by a program that started without it, as the
// application loads it after its first paint: until then no sound or speech
// library is mapped; a library that cannot be loaded is reported once and
// leaves the cues silent and dictation failing as it fails otherwise; once
// loaded by path, the cues play and dictation hears through the program's
// own classes.

#include "Orlo/Attention/SoundPlayer.h"
#include "Orlo/Dictation/AudioCapture.h"
#include "Orlo/Dictation/FedAudioCapture.h"
#include "Orlo/Dictation/LiveSpeechEngine.h"
#include "Orlo/Media/MediaModule.h"
#include "Support/LogLines.h"
#include "Support/SpeechRecordings.h"
#include "Support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace orlo;
using namespace orlo::test;

namespace {

struct Heard {
    QStringList words;
    QList<SpeechError> errors;
};

bool start(LiveSpeechEngine& engine, Heard& heard)
{
    return engine.start([&](const QString& words) { heard.words << words; }, {},
                        [&](const SpeechError& error) { heard.errors << error; });
}

} // namespace

class MediaLoadedLateTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithoutMedia()
    {
        QVERIFY(!MediaModule::isLoaded());
        QVERIFY(!isMapped("libQt6Multimedia"));
        QVERIFY(!isMapped("libpocketsphinx"));
    }

    // A path that holds no library, or a library that is not the media
    // library: refused with the reason, nothing installed.
    void refusesWhatIsNotTheLibrary_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("absent") << QStringLiteral("/nonexistent/libOrloMedia.so") << QStringLiteral("/nonexistent/libOrloMedia.so");
        QTest::newRow("not a library") << QString() << QStringLiteral("libOrloMedia.so");
        QTest::newRow("another library")
            << QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6")
            << QStringLiteral("installs nothing");
    }

    void refusesWhatIsNotTheLibrary()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        if (path.isEmpty()) {
            path = dir.filePath(QStringLiteral("libOrloMedia.so"));
            QFile junk(path);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not an ELF file");
        }
        QString error;
        QVERIFY(!MediaModule::loadLibrary(path, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(!MediaModule::isLoaded());
    }

    // None beside this program nor in its lib/orlo: logged once however
    // often it is asked for; no cue plays; dictation reports the failure as
    // it reports a microphone or a model that fails.
    void withoutTheLibrary()
    {
        std::optional<LogLines> log(std::in_place);
        QCOMPARE(MediaModule::media(), nullptr);
        QCOMPARE(MediaModule::media(), nullptr);

        SoundPlayer player;
        player.play(SoundCue::blocked);
        QVERIFY(player.playing().isEmpty());

        if (SpeechModel::usEnglish().isInstalled()) {
            LiveSpeechEngine microphone;
            Heard refused;
            QVERIFY(!start(microphone, refused));
            QTRY_COMPARE(refused.errors.size(), 1);
            QCOMPARE(refused.errors.first(),
                     (SpeechError{SpeechError::Kind::audio, QStringLiteral("The audio library could not be loaded.")}));

            LiveSpeechEngine fed([] { return std::make_unique<FedAudioCapture>(QByteArray(2048, 0)); },
                                 SpeechModel::usEnglish());
            Heard unrecognised;
            QVERIFY(start(fed, unrecognised));
            QTRY_COMPARE(unrecognised.errors.size(), 1);
            QCOMPARE(unrecognised.errors.first().kind, SpeechError::Kind::recognition);
            fed.stop();
            QVERIFY(unrecognised.words.isEmpty());
        }
        const QStringList messages = log->lines();
        log.reset();

        QStringList failures;
        for (const QString& message : messages) {
            if (message.startsWith(QStringLiteral("loading the media library failed: ")))
                failures << message;
        }
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QStringLiteral("libOrloMedia.so")), qPrintable(failures.first()));
    }

    void playsAndHearsOnceLoaded()
    {
        QString error;
        QVERIFY2(MediaModule::loadLibrary(QStringLiteral(ORLO_MEDIA_LIBRARY), &error), qPrintable(error));
        QVERIFY(MediaModule::isLoaded());
        QVERIFY(MediaModule::media());
        QVERIFY(isMapped("libQt6Multimedia"));

        // The library's classes derive from the program's: one AudioCapture,
        // whose signals the program connects to.
        std::unique_ptr<AudioCapture> microphone = MediaModule::media()->makeMicrophoneCapture();
        QVERIFY(qobject_cast<AudioCapture*>(microphone.get()));

        // Here (no audio device in CI) a cue may never report its end: it is
        // let go after its length and a second.
        SoundPlayer player;
        QSignalSpy finished(&player, &SoundPlayer::finished);
        player.play(SoundCue::blocked);
        QCOMPARE(player.playing(), QList<SoundCue>{SoundCue::blocked});
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 4000);
        QVERIFY(player.playing().isEmpty());

        if (!SpeechModel::usEnglish().isInstalled() || !QFile::exists(goForward().path))
            QSKIP("the speech model or the recordings are not installed");
        const QByteArray samples = speechSamples(goForward().path);
        LiveSpeechEngine engine([samples] { return std::make_unique<FedAudioCapture>(samples); },
                                SpeechModel::usEnglish());
        // Fed faster than speech, the recogniser may still be loading its
        // model when the recording ends; a loaded machine must not cut it.
        engine.setFinishTimeout(60000);
        Heard heard;
        QVERIFY(start(engine, heard));
        auto* capture = qobject_cast<FedAudioCapture*>(engine.capture());
        QVERIFY(capture);
        if (!capture->isDrained())
            QVERIFY(QSignalSpy(capture, &FedAudioCapture::drained).wait(30000));
        engine.stop();
        QVERIFY2(heard.errors.isEmpty(), qPrintable(heard.errors.value(0).message));
        QCOMPARE(heard.words.value(heard.words.size() - 1), goForward().transcription);
    }
};

QTEST_MAIN(MediaLoadedLateTest)
#include "tst_MediaLoadedLate.moc"
