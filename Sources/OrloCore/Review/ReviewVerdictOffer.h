#pragma once

#include "OrloCore/Review/ReviewBatch.h"

#include <QString>

#include <optional>

namespace orlo {

// Whether "Accept" may be offered for a loaded batch, and why not.
struct ReviewVerdictOffer {
    bool canAccept = false;
    std::optional<QString> reason;

    // Never without a batch; never for a pull request (an increment is judged
    // by its root) nor while the thread has an open worklist entry.
    static ReviewVerdictOffer make(const std::optional<ReviewBatch>& batch, bool hasOpenNext);

    bool operator==(const ReviewVerdictOffer&) const = default;
};

} // namespace orlo
