#include "Orlo/Dictation/FedAudioCapture.h"
#include "Orlo/Dictation/LiveSpeechEngine.h"
#include "Orlo/Dictation/SpeechRecognizer.h"
#include "Orlo/Media/MediaModule.h"
#include "OrloMedia/SpeechResampler.h"

#include "Support/SpeechRecordings.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <cmath>

using namespace orlo;
using namespace orlo::test;

namespace {

// What one listening delivered.
struct Heard {
    QStringList partials;
    QList<double> levels;
    QList<SpeechError> errors;
};

// Listens to a recording fed through the engine's own path (capture, levels,
// recogniser thread, words back on the main thread) and stops once it is all
// delivered, as a released key would; with waitForWords only after the first
// words arrived while listening.
QString listen(LiveSpeechEngine& engine, Heard& heard, bool waitForWords = false)
{
    FedAudioCapture* capture = nullptr;
    const bool started = engine.start([&](const QString& words) { heard.partials.append(words); },
                                      [&](double level) { heard.levels.append(level); },
                                      [&](const SpeechError& error) { heard.errors.append(error); });
    if (!started)
        return QStringLiteral("<not started>");
    capture = qobject_cast<FedAudioCapture*>(engine.capture());
    if (!capture->isDrained())
        QSignalSpy(capture, &FedAudioCapture::drained).wait(30000);
    if (waitForWords) {
        for (int waited = 0; heard.partials.isEmpty() && waited < 30000; waited += 10)
            QTest::qWait(10);
        if (heard.partials.isEmpty())
            return QStringLiteral("<no words while listening>");
    }
    engine.stop();
    return heard.partials.value(heard.partials.size() - 1);
}

// The model as a slow disk loads it: later than a listening's end waits.
Result<std::unique_ptr<SpeechDecoder>> slowLoad(const SpeechModel& model)
{
    QThread::msleep(1500);
    return MediaModule::media()->loadDecoder(model);
}

// The recordings are fed as fast as the event loop runs.
LiveSpeechEngine::CaptureFactory feeding(std::shared_ptr<QByteArray> samples)
{
    return [samples] { return std::make_unique<FedAudioCapture>(*samples); };
}

} // namespace

// The speech engine on real recorded speech, its level and its conversion of
// other microphone formats.
class SpeechEngineTest : public QObject {
    Q_OBJECT

private slots:
    void level_data();
    void level();
    void resamplesOtherFormats();
    void recognisesRecordedSpeech();
    void theFirstListeningWaitsForTheModel();
    void withoutAModelNothingStarts();
    void aMicrophoneThatCannotStart();
};

void SpeechEngineTest::level_data()
{
    QTest::addColumn<double>("rms");
    QTest::addColumn<double>("expected");
    QTest::newRow("silence") << 0.0 << 0.0;
    QTest::newRow("at the floor") << 0.002 << 0.0;
    QTest::newRow("half scale") << 0.101 << 0.5;
    QTest::newRow("full scale") << 0.2 << 1.0;
    QTest::newRow("beyond full scale") << 0.5 << 1.0;
}

// A square wave of amplitude a has a root mean square of a.
void SpeechEngineTest::level()
{
    QFETCH(double, rms);
    QFETCH(double, expected);
    std::vector<float> samples(2048);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i % 2 ? rms : -rms);
    QVERIFY(std::abs(SpeechLevel::amplitude(samples.data(), 1024, 2) - expected) < 1e-4);
    std::vector<qint16> ints(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        ints[i] = qint16(std::lround(samples[i] * 32768.0f));
    QVERIFY(std::abs(SpeechLevel::amplitude(ints.data(), qsizetype(ints.size())) - expected) < 1e-3);

    QCOMPARE(SpeechLevel::amplitude(samples.data(), 0, 2), 0.0); // no frames
    QCOMPARE(SpeechLevel::amplitude(samples.data(), 1024, 0), 0.0); // no channels
}

// 48 kHz stereo float, cut into uneven buffers, becomes 16 kHz mono 16-bit
// with its tone, its loudness and a third of its frames.
void SpeechEngineTest::resamplesOtherFormats()
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    constexpr int frames = 48000;
    QByteArray input;
    for (int i = 0; i < frames; ++i) {
        const float value = 0.5f * float(std::sin(2 * M_PI * 440.0 * i / 48000.0));
        input.append(reinterpret_cast<const char*>(&value), sizeof value);
        input.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    SpeechResampler resampler(format);
    QVERIFY(resampler.isValid());
    QByteArray output;
    for (qsizetype offset = 0, cut = 1; offset < input.size(); offset += cut, cut = cut * 7 % 9001 + 3)
        output += resampler.convert(input.mid(offset, cut));
    const qsizetype count = output.size() / 2;
    QVERIFY2(std::abs(count - 16000) <= 2, qPrintable(QString::number(count)));
    const auto* samples = reinterpret_cast<const qint16*>(output.constData());
    int crossings = 0;
    double peak = 0;
    for (qsizetype i = 1; i < count; ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        peak = std::max(peak, std::abs(samples[i] / 32767.0));
    }
    QVERIFY2(std::abs(crossings - 880) <= 4, qPrintable(QString::number(crossings)));
    QVERIFY2(std::abs(peak - 0.5) < 0.01, qPrintable(QString::number(peak)));
}

// "go forward ten meters" comes out word for word; two LibriVox sentences
// with few errors. The words of the last buffers arrive before stop returns.
void SpeechEngineTest::recognisesRecordedSpeech()
{
    if (!SpeechModel::usEnglish().isInstalled() || !QFile::exists(goForward().path))
        QSKIP("the speech model or the recordings are not installed");
    auto samples = std::make_shared<QByteArray>();
    LiveSpeechEngine engine(feeding(samples), SpeechModel::usEnglish());
    // Fed faster than speech, the recogniser may still be at work when the
    // recording ends; a loaded machine must not cut its last words.
    engine.setFinishTimeout(60000);

    *samples = speechSamples(goForward().path);
    Heard heard;
    QCOMPARE(listen(engine, heard, true), goForward().transcription);
    QVERIFY(heard.errors.isEmpty());
    QCOMPARE(heard.levels.size(), (samples->size() / 2 + FedAudioCapture::bufferSamples - 1) / FedAudioCapture::bufferSamples);
    QVERIFY(*std::max_element(heard.levels.cbegin(), heard.levels.cend()) > 0.3);
    QVERIFY(std::all_of(heard.levels.cbegin(), heard.levels.cend(), [](double l) { return l >= 0 && l <= 1; }));

    int errors = 0;
    int words = 0;
    for (const SpeechRecording& recording : librivox()) {
        if (!recording.name.endsWith("0880") && !recording.name.endsWith("0930"))
            continue;
        *samples = speechSamples(recording.path);
        Heard sentence;
        const QString text = listen(engine, sentence);
        errors += wordErrors(recording.transcription, text);
        words += wordCount(recording.transcription);
        qInfo("%s: %s", qPrintable(recording.name), qPrintable(text));
    }
    QCOMPARE(words, 16);
    QVERIFY2(errors <= 5, qPrintable(QString("%1 errors in %2 words").arg(errors).arg(words)));

    engine.stop(); // idle: nothing happens
    QVERIFY(!engine.isListening());
}

// The first hold of the chord loads the model while the user speaks; a
// short hold ends before the model is loaded, and its words still come: the
// end waits while the recogniser gets on, not a fixed time.
void SpeechEngineTest::theFirstListeningWaitsForTheModel()
{
    if (!SpeechModel::usEnglish().isInstalled() || !QFile::exists(goForward().path))
        QSKIP("the speech model or the recordings are not installed");
    QVERIFY(MediaModule::media());
    const QByteArray samples = speechSamples(goForward().path);
    SpeechRecognizer recognizer(SpeechModel::usEnglish(), &slowLoad, {});
    recognizer.begin(1);
    for (qsizetype at = 0; at < samples.size(); at += 2048)
        recognizer.feed(1, samples.mid(at, 2048));
    QCOMPARE(recognizer.finish(1, 1000), std::optional<QString>(goForward().transcription));
}

void SpeechEngineTest::withoutAModelNothingStarts()
{
    SpeechModel missing{"/nonexistent/hmm", "/nonexistent/lm", "/nonexistent/dict"};
    int made = 0;
    LiveSpeechEngine engine([&] { ++made; return std::make_unique<FedAudioCapture>(QByteArray(2048, 0)); }, missing);
    Heard heard;
    QVERIFY(!engine.start([&](const QString& w) { heard.partials << w; }, {}, [&](const SpeechError& e) { heard.errors << e; }));
    QTest::qWait(20);
    QCOMPARE(made, 0);
    QVERIFY(heard.errors.isEmpty());
}

namespace {
class RefusingCapture : public AudioCapture {
public:
    bool start(QString* error) override
    {
        *error = QStringLiteral("No microphone is connected.");
        return false;
    }
    void stop() override {}
};
} // namespace

// A microphone that cannot start: false now, exactly one error afterwards.
void SpeechEngineTest::aMicrophoneThatCannotStart()
{
    if (!SpeechModel::usEnglish().isInstalled())
        QSKIP("the speech model is not installed");
    LiveSpeechEngine engine([] { return std::make_unique<RefusingCapture>(); }, SpeechModel::usEnglish());
    QList<SpeechError> errors;
    QVERIFY(!engine.start({}, {}, [&](const SpeechError& e) { errors << e; }));
    QVERIFY(errors.isEmpty());
    QTRY_COMPARE(errors.size(), 1);
    QTest::qWait(20);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().kind, SpeechError::Kind::audio);
    QCOMPARE(errors.first().message, QString("No microphone is connected."));
    QVERIFY(!engine.isListening());
}

QTEST_MAIN(SpeechEngineTest)
#include "tst_SpeechEngine.moc"
