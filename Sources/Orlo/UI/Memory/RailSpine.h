#pragma once

#include "OrloCore/Intent/MemoryCardRecord.h"

namespace orlo {

// One card on a project's memory rail, identified by its record's id.
struct RailSpine {
    MemoryCardRecord record;
    // The card's branch is among its repository's known branches (true while
    // the repository has not been scanned).
    bool branchExists = true;
    // The card's session already speaks for a row the project block shows.
    bool authoredVisibleRow = false;

    const QString& id() const { return record.id; }
    bool operator==(const RailSpine&) const = default;
};

} // namespace orlo
