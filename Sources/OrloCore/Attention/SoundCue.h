#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// The six short sounds Orlo plays. The first three are attention cues, chosen
// when an inbox row needs the user; the others mark an agent session's life.
enum class SoundCue {
    blocked,
    errored,
    awaitingReview,
    turnFinished,
    agentReady,
    agentExited,
};

namespace SoundCues {

const QList<SoundCue>& all();
// The case name, also written into trace lines.
QString name(SoundCue cue);
std::optional<SoundCue> fromName(const QString& text);
// The sound's resource name ("needs-input", "error", ...).
QString resourceName(SoundCue cue);
bool isAttention(SoundCue cue);

} // namespace SoundCues

} // namespace orlo
