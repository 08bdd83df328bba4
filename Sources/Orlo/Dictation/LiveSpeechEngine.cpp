/*
 * Joins the microphone capture on the main thread to the recogniser on its own thread, with a
 * session number tying them together. start() opens the capture, takes a new number and feeds each
 * captured buffer to the recogniser, whose words come back as queued calls to deliverWords().
 * stop() flushes the capture, waits for the final words and then moves the number on, so that
 * events still queued no longer match.
 */
#include "Orlo/Dictation/LiveSpeechEngine.h"

#include "Orlo/Dictation/SpeechRecognizer.h"
#include "Orlo/Media/MediaModule.h"

#include <QCoreApplication>
#include <QTimer>

namespace orlo {

// The factory asks for the media library at each start(), not here; a null capture is then
// reported as an audio failure.
LiveSpeechEngine::LiveSpeechEngine(QObject* parent)
    : LiveSpeechEngine(
          []() -> std::unique_ptr<AudioCapture> {
              const MediaModule::Media* media = MediaModule::media();
              return media ? media->makeMicrophoneCapture() : nullptr;
          },
          SpeechModel::usEnglish(), parent)
{
}

LiveSpeechEngine::LiveSpeechEngine(CaptureFactory makeCapture, SpeechModel model, QObject* parent)
    : QObject(parent)
    , m_makeCapture(std::move(makeCapture))
    , m_model(std::move(model))
{
}

LiveSpeechEngine::~LiveSpeechEngine()
{
    // Deleted here, while the members its slots use are still alive; left to the parent it would
    // go in ~QObject, after them.
    if (m_capture) {
        m_capture->disconnect(this);
        delete m_capture;
    }
}

bool LiveSpeechEngine::start(std::function<void(const QString&)> onPartial, std::function<void(double)> onLevel,
                             std::function<void(const SpeechError&)> onError)
{
    // A missing model gives false without any call to onError, unlike a microphone that does not
    // start.
    if (!m_model.isInstalled())
        return false;
    std::unique_ptr<AudioCapture> capture = m_makeCapture();
    QString reason;
    if (!capture)
        reason = QStringLiteral("The audio library could not be loaded.");
    if (!capture || !capture->start(&reason)) {
        // Posted, so the caller has its false before onError runs; with this as context, it is
        // dropped if the engine goes first.
        QTimer::singleShot(0, this, [onError, reason] {
            if (onError)
                onError(SpeechError{SpeechError::Kind::audio, reason});
        });
        return false;
    }
    if (!m_recognizer) {
        // The recogniser's events come on its thread; hand them to ours.
        QPointer<LiveSpeechEngine> self(this);
        // Without the media library the loader is null, and each session then ends in a failed
        // event.
        const MediaModule::Media* media = MediaModule::media();
        m_recognizer = std::make_unique<SpeechRecognizer>(
            m_model, media ? media->loadDecoder : nullptr, SpeechRecognizer::Events{
                         [self](quint64 session, const QString& words) {
                             // Queued to the application object, so that self is tested on the
                             // main thread and not on the recogniser's.
                             QMetaObject::invokeMethod(
                                 QCoreApplication::instance(),
                                 [self, session, words] {
                                     if (self)
                                         self->deliverWords(session, words);
                                 },
                                 Qt::QueuedConnection);
                         },
                         [self](quint64 session, const QString& failure) {
                             QMetaObject::invokeMethod(
                                 QCoreApplication::instance(),
                                 [self, session, failure] {
                                     if (self && session == self->m_session && self->m_onError)
                                         self->m_onError(SpeechError{SpeechError::Kind::recognition, failure});
                                 },
                                 Qt::QueuedConnection);
                         }});
    }
    // From here on, whatever an earlier session still has queued fails the comparison with
    // m_session.
    const quint64 session = ++m_session;
    m_onPartial = std::move(onPartial);
    m_onLevel = std::move(onLevel);
    m_onError = std::move(onError);
    m_lastWords.clear();
    // Ownership passes to the QObject parent, since m_capture is a QPointer and owns nothing.
    m_capture = capture.release();
    m_capture->setParent(this);
    // Queued before any feed(): the recogniser ignores audio of a session it has not begun.
    m_recognizer->begin(session);
    connect(m_capture, &AudioCapture::samples, this, [this, session](const QByteArray& pcm) {
        if (session != m_session)
            return;
        const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
        // The size is in bytes: 2048 bytes are 1024 samples.
        const double level = SpeechLevel::amplitude(samples, pcm.size() / qsizetype(sizeof(qint16)));
        m_recognizer->feed(session, pcm);
        if (m_onLevel)
            m_onLevel(level);
    });
    connect(m_capture, &AudioCapture::failed, this, [this, session](const QString& failure) {
        if (session == m_session && m_onError)
            m_onError(SpeechError{SpeechError::Kind::audio, failure});
    });
    return true;
}

void LiveSpeechEngine::stop()
{
    if (!m_capture)
        return;
    const quint64 session = m_session;
    // Taken first: the capture's stop may run the event loop, where this is
    // called again and must find nothing left to stop.
    AudioCapture* capture = m_capture;
    m_capture = nullptr;
    // The session number and the connections are left as they are until this returns, so the last
    // samples still pass the slot's check and are queued ahead of finish().
    capture->stop(); // delivers what it holds to the recogniser first
    capture->disconnect(this);
    // Deferred, because stop() may have been called from a callback that one of the capture's own
    // signals is running.
    capture->deleteLater();
    const std::optional<QString> words = m_recognizer->finish(session, m_finishTimeoutMs);
    // Anything the recogniser still sends for this listening is dropped.
    ++m_session;
    // The callbacks are cleared before the last one is called, so if it starts listening again the
    // new callbacks are not wiped.
    const std::function<void(const QString&)> onPartial = std::move(m_onPartial);
    m_onPartial = nullptr;
    m_onLevel = nullptr;
    m_onError = nullptr;
    // If the last partial was "open file" and the final words are "open the file", they are
    // delivered here; unchanged words, empty words or a time-out call nothing.
    if (words && !words->isEmpty() && *words != m_lastWords && onPartial)
        onPartial(*words);
}

void LiveSpeechEngine::deliverWords(quint64 session, const QString& words)
{
    // Queued words may arrive after their session has ended, or repeat what was already passed on.
    if (session != m_session || words == m_lastWords)
        return;
    m_lastWords = words;
    if (m_onPartial)
        m_onPartial(words);
}

void SpeechAuthorization::request(std::function<void(bool granted)> completion)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [completion = std::move(completion)] {
        if (completion)
            completion(true);
    });
}

} // namespace orlo
