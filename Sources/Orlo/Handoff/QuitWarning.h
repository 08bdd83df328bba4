#pragma once

#include "Orlo/Caches/PanelSweeps.h"

#include <QString>

namespace orlo {

// The informative text of the quit confirmation that offers to let the
// agents still working write their hand-off notes first.
namespace QuitWarning {
QString message(const QList<NotesAtRisk::Candidate>& atRisk);
}

// The text of the confirmation shown before a space is deleted.
namespace RemovalWarning {
QString message(const QList<NotesAtRisk::Candidate>& atRisk);
}

} // namespace orlo
