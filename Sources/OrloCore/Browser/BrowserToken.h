#pragma once

#include <QString>

namespace orlo::BrowserToken {

// A new secret for a loopback server's request path: 32 bytes from the
// system's secure random generator in URL-safe base64 without padding, so 43
// characters of A-Z, a-z, 0-9, "-" and "_" that stand in a path unescaped.
QString random();

} // namespace orlo::BrowserToken
