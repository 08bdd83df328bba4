#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Generated pages are served under their own scheme at an address that
// mirrors the file they stand for: a page whose base is file:///a/b/ is
// orlo-page://<page>/a/b/, so relative links and fragments resolve as they
// would against the file. A clicked address is mapped back to the file URL it
// stands for before the link policy looks at it.
namespace orlo::PageAddress {

inline constexpr const char* scheme = "orlo-page";

// The address of a page: the base's path under the page's host, or "/" when
// there is no base or it is not a file URL, with the query "load=<n>": every
// load has an address of its own, so the engine never takes it for a reload
// of the page shown (which would bring back its scroll offset).
QUrl pageUrl(const QString& host, const std::optional<QUrl>& base, quint64 load);

// What a clicked address stands for. An address under the page's host becomes the file
// URL with the same path and fragment when the page has a file base; without
// one, "about:blank#<fragment>" for a fragment of the page itself and none
// for any other address under it. Addresses elsewhere are returned unchanged.
std::optional<QUrl> linkTarget(const QUrl& clicked, const QUrl& page, const std::optional<QUrl>& base);

// Both file URLs with the same path once "." and ".." are resolved.
bool sameFile(const QUrl& a, const QUrl& b);
// A file link with a fragment into the document itself.
bool isOwnAnchor(const QUrl& link, const std::optional<QUrl>& document);
// A file link with a fragment into the page's own base (a bare fragment on a
// page whose base is the document's folder).
bool isInPage(const QUrl& link, const std::optional<QUrl>& base);

} // namespace orlo::PageAddress
