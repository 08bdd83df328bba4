#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orlo::ConfigRootMatcher {

// The configuration root a transcript folder belongs to: the longest root that
// equals the path or is followed in it by "/" (the first of equally long ones),
// with one trailing "/" dropped from roots and path.
std::optional<QString> root(const QString& projectPath, const QStringList& roots);

} // namespace orlo::ConfigRootMatcher
