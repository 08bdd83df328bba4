#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace orlo {

// Where a link clicked in a terminal goes.
struct TerminalLinkTarget {
    enum class Kind { navigator, system, document, reveal, ignore };
    Kind kind = Kind::ignore;
    QUrl url; // a file address for document and reveal; empty for ignore

    static TerminalLinkTarget navigator(QUrl url) { return {Kind::navigator, std::move(url)}; }
    static TerminalLinkTarget system(QUrl url) { return {Kind::system, std::move(url)}; }
    static TerminalLinkTarget document(QUrl url) { return {Kind::document, std::move(url)}; }
    static TerminalLinkTarget reveal(QUrl url) { return {Kind::reveal, std::move(url)}; }
    static TerminalLinkTarget ignore() { return {}; }
    bool operator==(const TerminalLinkTarget&) const = default;
};

// What is at a path: a regular file of some size, or a folder.
struct FileKind {
    enum class Kind { regular, directory };
    Kind kind = Kind::regular;
    qint64 bytes = 0; // regular files only

    static FileKind regular(qint64 bytes) { return {Kind::regular, bytes}; }
    static FileKind directory() { return {Kind::directory, 0}; }
    bool operator==(const FileKind&) const = default;
};

// Decides where a clicked terminal link goes, as a pure function of the link
// text, the panel's working directory, the home folder and a file lookup.
namespace TerminalLinkRoute {

constexpr qint64 maxDocumentBytes = 2097152;
constexpr int maxGuesses = 17;
const QSet<QString>& knownSchemes();

using FileKindLookup = std::function<std::optional<FileKind>(const QString& absolutePath)>;

TerminalLinkTarget resolve(const QString& link, const std::optional<QString>& cwd, const QString& homeDirectory,
                           const FileKindLookup& fileKind);

// The lower-cased scheme of a text, or none.
std::optional<QString> scheme(const QString& text);
// The path of a "file:" link, percent-decoded.
QString filePath(const QString& fileLink);
// The whole text, then each prefix that ends before a space, longest first;
// at most 17.
QStringList candidates(const QString& text);
// A guess without surrounding brackets, quotes, trailing punctuation and a
// ":line" or ":line:column" suffix.
QString clean(const QString& guess);

// The lookup on disk: the final symbolic link is not followed.
std::optional<FileKind> diskFileKind(const QString& path);

} // namespace TerminalLinkRoute

} // namespace orlo
