#include "OrloCore/Browser/BrowserDriveGrant.h"

#include <QRandomGenerator>

namespace orlo {

quint16 BrowserDriveGrant::randomEphemeralPort() { return quint16(49152 + QRandomGenerator::system()->bounded(16384)); }

} // namespace orlo
