#pragma once

#include "Orlo/Dictation/DictationTarget.h"
#include "Orlo/Dictation/SpeechEngine.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

namespace orlo {

enum class DictationPermission {
    notDetermined, // not asked yet in this run
    denied,        // the user refused
    unsupported,   // granted, but no recogniser is usable
    ready,
};

// Push-to-talk dictation into whichever dictatable field or panel has the
// focus: holding the dictation chord (or clicking a field's microphone) starts
// listening, and the recognised words are written into the target when
// listening stops: on release, a second click, the target losing the focus, a
// speech error, or two seconds without new words (checked on every tick).
// Main thread only; `changed` fires when a published field changes.
class DictationCoordinator : public QObject {
    Q_OBJECT

public:
    using RequestAuthorization = std::function<void(std::function<void(bool granted)>)>;

    DictationCoordinator(SpeechEngine& engine, RequestAuthorization requestAuthorization = {},
                         std::function<bool()> isRecognizerAvailable = {}, std::function<QDateTime()> now = {},
                         QObject* parent = nullptr);

    // --- published
    DictationPermission permission() const { return m_permission; }
    const std::optional<QString>& recordingTargetId() const { return m_recordingTargetId; }
    bool hasFocusedField() const { return m_hasFocusedField; }
    double audioLevel() const { return m_audioLevel; }
    bool systemDictationDisabled() const { return m_systemDictationDisabled; }

    // --- for tests and views
    const std::optional<DictationTarget>& activeTarget() const { return m_activeTarget; }
    const QString& baseText() const { return m_baseText; }
    const QString& latestPartialText() const { return m_latestPartialText; }
    bool isRecording() const { return m_recordingTargetId.has_value(); }

    void focusGained(const QString& id, std::function<QString()> read, std::function<void(const QString&)> write);
    void focusLost(const QString& id);
    // The chord's press: records into the focused target.
    void press();
    // A microphone button's click: stops any recording, else records into the button's field.
    void toggle(const std::optional<DictationTarget>& target);
    // Ends the recording and writes its words.
    void stop();
    // The silence rule, once a second.
    void tick();

signals:
    void changed();
    // Only the level changed (many times a second while recording).
    void levelChanged(double level);

private:
    // What asked for a recording: a held chord ends with its release, a
    // click with the next click.
    enum class Origin { held, clicked };
    void requestThenRecord(const DictationTarget& target, Origin origin);
    void beginRecording(const DictationTarget& target);

    SpeechEngine& m_engine;
    RequestAuthorization m_requestAuthorization;
    std::function<bool()> m_isRecognizerAvailable;
    std::function<QDateTime()> m_now;

    DictationPermission m_permission = DictationPermission::notDetermined;
    std::optional<QString> m_recordingTargetId;
    bool m_hasFocusedField = false;
    double m_audioLevel = 0;
    bool m_systemDictationDisabled = false;
    std::optional<DictationTarget> m_activeTarget;
    std::optional<DictationTarget> m_recordingTarget;
    QString m_baseText;
    QString m_latestPartialText;
    std::optional<QDateTime> m_lastPartialAt;
    bool m_hasReceivedPartial = false;
    // The engine is being stopped: presses, clicks and further stops wait.
    bool m_stopping = false;
    // The engine is being started; a stop meanwhile waits for it.
    bool m_starting = false;
    bool m_stopWhileStarting = false;
    // Permission requests not answered yet; whether the last was a held
    // chord's, and whether that chord was let go meanwhile.
    int m_unanswered = 0;
    bool m_awaitedHold = false;
    bool m_awaitedHoldReleased = false;
};

} // namespace orlo
