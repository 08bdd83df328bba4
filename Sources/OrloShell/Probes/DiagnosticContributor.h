#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QMap>
#include <QString>

namespace orlo {

// One section of the diagnostic report.
class DiagnosticContributor {
public:
    virtual ~DiagnosticContributor() = default;
    // The section's title.
    virtual QString section() const = 0;
    // Facts with personal data removed, or why they could not be gathered.
    virtual Result<QMap<QString, QString>> redactedFacts() const = 0;
};

} // namespace orlo
