#pragma once

#include <QString>

namespace orlo {

// Prints the engine's paint, idle, memory and quit figures.
void benchEngine(const QString& modulePath);

} // namespace orlo
