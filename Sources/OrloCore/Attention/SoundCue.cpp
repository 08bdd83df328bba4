/*
 * Ties each sound cue to two fixed strings, its case name and its resource name, and finds a cue
 * again from its case name. fromName walks the list from all() and compares against name(), so a
 * new cue needs an entry in that list as well as a case in both switches, or it cannot be found by
 * name.
 */
#include "SoundCue.h"

namespace orlo::SoundCues {

const QList<SoundCue>& all()
{
    static const QList<SoundCue> cues{SoundCue::blocked,      SoundCue::errored,    SoundCue::awaitingReview,
                                      SoundCue::turnFinished, SoundCue::agentReady, SoundCue::agentExited};
    return cues;
}

QString name(SoundCue cue)
{
    switch (cue) {
    case SoundCue::blocked:
        return QStringLiteral("blocked");
    case SoundCue::errored:
        return QStringLiteral("errored");
    case SoundCue::awaitingReview:
        return QStringLiteral("awaitingReview");
    case SoundCue::turnFinished:
        return QStringLiteral("turnFinished");
    case SoundCue::agentReady:
        return QStringLiteral("agentReady");
    case SoundCue::agentExited:
        return QStringLiteral("agentExited");
    }
    // Reached only by a value outside the enum's cases, which gets a null string.
    return {};
}

std::optional<SoundCue> fromName(const QString& text)
{
    for (SoundCue cue : all()) {
        // The match is exact and case-sensitive: "errored" finds a cue, "Errored" finds none.
        if (name(cue) == text)
            return cue;
    }
    return std::nullopt;
}

QString resourceName(SoundCue cue)
{
    switch (cue) {
    case SoundCue::blocked:
        return QStringLiteral("needs-input");
    case SoundCue::errored:
        return QStringLiteral("error");
    case SoundCue::awaitingReview:
        return QStringLiteral("task-complete");
    case SoundCue::turnFinished:
        return QStringLiteral("turn-tick");
    case SoundCue::agentReady:
        return QStringLiteral("agent-ready");
    case SoundCue::agentExited:
        return QStringLiteral("agent-exited");
    }
    return {};
}

bool isAttention(SoundCue cue)
{
    return cue == SoundCue::blocked || cue == SoundCue::errored || cue == SoundCue::awaitingReview;
}

} // namespace orlo::SoundCues
