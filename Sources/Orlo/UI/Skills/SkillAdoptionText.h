#pragma once

#include "OrloCore/Skills/SkillAdoption.h"
#include "OrloCore/Skills/SkillProjectionError.h"

#include <QList>
#include <QString>

namespace orlo {

// The sentences of adoption, and of any failed skill write.
namespace SkillAdoptionText {

// "1 skill isn’t in your library", "<n> skills aren’t in your library".
QString headline(int candidates);
// "<m> moved into your library · <r> linked where it lives · <s> skipped".
QString planSummary(const QList<SkillAdoption::PlannedAdoption>& plan);
// "Moved <n> · linked <n> · skipped <n> · <n> spaces given their own skills folder".
QString reportSummary(const SkillAdoption::Report& report);
// A review row's badge and explanation.
QString badge(SkillAdoption::Action action);
QString explanation(SkillAdoption::Action action);
// What the pane shows for a failed write.
QString message(const SkillProjectionError& error);

} // namespace SkillAdoptionText

} // namespace orlo
