#include "Orlo/Dictation/DictationCoordinator.h"

#include "Orlo/Dictation/LiveSpeechEngine.h"
#include "Orlo/Dictation/SpeechModel.h"

#include <QPointer>

#include <algorithm>

namespace orlo {

namespace {

// A recording ends at the first tick this long after its last words.
constexpr qint64 silenceMilliseconds = 2000;

} // namespace

DictationCoordinator::DictationCoordinator(SpeechEngine& engine, RequestAuthorization requestAuthorization,
                                           std::function<bool()> isRecognizerAvailable,
                                           std::function<QDateTime()> now, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_requestAuthorization(requestAuthorization ? std::move(requestAuthorization) : &SpeechAuthorization::request)
    , m_isRecognizerAvailable(isRecognizerAvailable ? std::move(isRecognizerAvailable)
                                                    : [] { return SpeechModel::usEnglish().isInstalled(); })
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

void DictationCoordinator::focusGained(const QString& id, std::function<QString()> read,
                                       std::function<void(const QString&)> write)
{
    m_activeTarget = DictationTarget{id, std::move(read), std::move(write)};
    const bool was = m_hasFocusedField;
    m_hasFocusedField = true;
    if (!was)
        emit changed();
}

void DictationCoordinator::focusLost(const QString& id)
{
    if (m_activeTarget && m_activeTarget->id == id) {
        m_activeTarget.reset();
        m_hasFocusedField = false;
        emit changed();
    }
    if (m_recordingTarget && m_recordingTarget->id == id)
        stop();
}

void DictationCoordinator::press()
{
    // A press while a recording ends (its engine winding down) starts none.
    if (m_recordingTargetId || m_stopping || !m_activeTarget)
        return;
    requestThenRecord(*m_activeTarget, Origin::held);
}

void DictationCoordinator::toggle(const std::optional<DictationTarget>& target)
{
    if (m_stopping)
        return;
    if (m_recordingTargetId) {
        stop();
        return;
    }
    if (!target)
        return;
    requestThenRecord(*target, Origin::clicked);
}

void DictationCoordinator::requestThenRecord(const DictationTarget& target, Origin origin)
{
    switch (m_permission) {
    case DictationPermission::denied:
    case DictationPermission::unsupported:
        return;
    case DictationPermission::ready:
        beginRecording(target);
        return;
    case DictationPermission::notDetermined:
        break;
    }
    // The answer comes on a later turn of the event loop: a hold let go
    // before it (both keys read in one batch, a busy start) ends there, or
    // the microphone would open with nothing left to close it.
    ++m_unanswered;
    m_awaitedHold = origin == Origin::held;
    m_awaitedHoldReleased = false;
    QPointer<DictationCoordinator> self(this);
    m_requestAuthorization([self, target](bool granted) {
        if (!self)
            return;
        self->m_permission = !granted                          ? DictationPermission::denied
                             : self->m_isRecognizerAvailable() ? DictationPermission::ready
                                                               : DictationPermission::unsupported;
        emit self->changed();
        self->m_unanswered = std::max(0, self->m_unanswered - 1);
        const bool released = self->m_awaitedHold && self->m_awaitedHoldReleased;
        // A late answer of an earlier request never starts a second capture.
        if (self->m_permission == DictationPermission::ready && !released && !self->m_recordingTargetId
            && !self->m_stopping)
            self->beginRecording(target);
    });
}

void DictationCoordinator::beginRecording(const DictationTarget& target)
{
    m_baseText = target.read ? target.read() : QString();
    m_latestPartialText.clear();
    m_audioLevel = 0;
    m_hasReceivedPartial = false;
    m_systemDictationDisabled = false;
    m_recordingTarget = target;
    m_recordingTargetId = target.id;
    m_lastPartialAt = m_now();

    QPointer<DictationCoordinator> self(this);
    const QString id = target.id;
    // Opening the microphone may run the event loop too: a stop meanwhile
    // is carried out once the engine has started, so it closes what opened.
    m_starting = true;
    m_stopWhileStarting = false;
    const bool started = m_engine.start(
        [self, id](const QString& text) {
            if (!self || !self->m_recordingTarget || self->m_recordingTarget->id != id)
                return;
            self->m_latestPartialText = text;
            self->m_lastPartialAt = self->m_now();
            self->m_hasReceivedPartial = true;
        },
        [self, id](double level) {
            if (!self || !self->m_recordingTarget || self->m_recordingTarget->id != id)
                return;
            self->m_audioLevel = level;
            emit self->levelChanged(level);
        },
        [self](const SpeechError& error) {
            if (!self)
                return;
            if (error.kind == SpeechError::Kind::serviceOff) {
                self->m_systemDictationDisabled = true;
                emit self->changed();
            }
            self->stop();
        });
    if (!self)
        return;
    m_starting = false;
    if (!started) {
        m_recordingTarget.reset();
        m_recordingTargetId.reset();
    }
    emit changed();
    if (started && m_stopWhileStarting) {
        m_stopWhileStarting = false;
        stop();
    }
}

void DictationCoordinator::stop()
{
    // A hold let go before its permission's answer: the answer records
    // nothing. (Only a held chord's: a click's recording is ended by a
    // second click.)
    if (!m_recordingTarget && m_unanswered > 0 && m_awaitedHold)
        m_awaitedHoldReleased = true;
    // Stopping the engine may run the event loop (the audio source's
    // teardown), where a queued key release, a focus change or a tick calls
    // here again: the recording ends once, by the outer call.
    if (!m_recordingTarget || m_stopping)
        return;
    if (m_starting) {
        m_stopWhileStarting = true;
        return;
    }
    m_stopping = true;
    m_engine.stop();
    m_stopping = false;
    // The engine may have delivered the last words while stopping.
    const DictationTarget target = *m_recordingTarget;
    if (!m_latestPartialText.isEmpty() && target.write)
        target.write(m_baseText.isEmpty() ? m_latestPartialText : m_baseText + QLatin1Char(' ') + m_latestPartialText);
    m_recordingTarget.reset();
    m_recordingTargetId.reset();
    m_lastPartialAt.reset();
    m_latestPartialText.clear();
    m_audioLevel = 0;
    m_hasReceivedPartial = false;
    emit changed();
}

void DictationCoordinator::tick()
{
    if (m_recordingTargetId && m_hasReceivedPartial && m_lastPartialAt
        && m_lastPartialAt->msecsTo(m_now()) >= silenceMilliseconds)
        stop();
}

} // namespace orlo
