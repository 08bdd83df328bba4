#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orlo::AuthFailureScreen {

// Whether the screen text shows a failed or expired sign-in: true at the first
// non-empty group whose every pattern occurs in the text (exact, case-sensitive,
// on any lines and in any order).
bool isShowing(const QString& screen, const QList<QStringList>& patterns);

} // namespace orlo::AuthFailureScreen
