#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orlo {

// A link on a rendered page that opens a file at a line:
// "orlo://open?path=<percent-encoded path>&line=<n>".
struct EditorLink {
    // The application's own URL scheme.
    static constexpr const char* scheme = "orlo";

    // A path on disk, as the page gave it.
    QString path;
    std::optional<qint64> line;

    // The link's URL text; every character of the path outside the unreserved
    // set (letters, digits, "-", ".", "_", "~") is percent-encoded.
    static QString href(const EditorLink& link);
    // The link a URL carries: scheme "orlo", host "open", a non-empty "path"
    // item (the first one counts) and, when it is a decimal integer, a "line".
    static std::optional<EditorLink> parse(const QUrl& url);

    bool operator==(const EditorLink&) const = default;
};

// The author under which review marks made by the user (not an agent) are kept.
namespace ReviewAuthor {
inline constexpr char16_t human[] = u"human";
}

} // namespace orlo
