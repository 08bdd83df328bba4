#pragma once

#include "OrloShell/Launch/SessionEndCause.h"

#include <QDateTime>
#include <QSet>

#include <optional>

namespace orlo {

// Whether a finished agent session is worth a memory-reaper run.
namespace ReaperGate {

// A memory card younger than this (seconds) is taken to cover the session.
constexpr qint64 freshWindow = 600;

// The end causes of abandoned sessions: every cause but panelClosed and stopped.
const QSet<SessionEndCause>& abandoned();

bool shouldReap(SessionEndCause cause, bool isLive, const std::optional<QDateTime>& latestCardAt,
                const std::optional<QDateTime>& lastUserTurnAt, const QDateTime& now);

} // namespace ReaperGate

} // namespace orlo
