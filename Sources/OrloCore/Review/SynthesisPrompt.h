#pragma once

#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Review/FindingStream.h"

#include <QList>
#include <QString>

namespace orlo::SynthesisPrompt {

// The prompt of the pass that turns a walked review into one instruction: the
// branch and its base, then every finding with the user's decision and note.
QString text(const QString& branch, const QString& base, const QList<ReviewFinding>& findings,
             const QList<FindingNote>& notes);

} // namespace orlo::SynthesisPrompt
