#pragma once

#include <QUrl>

namespace orlo::CredentialFreeScope {

// True when the address is an http or https page on this machine's loopback
// names: localhost, any name ending in ".localhost", 127.0.0.1 or [::1].
// Port, path, query, fragment and user information play no part.
bool isCredentialFree(const QUrl& url);

} // namespace orlo::CredentialFreeScope
