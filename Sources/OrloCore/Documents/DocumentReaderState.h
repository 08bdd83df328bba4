#pragma once

#include <QString>

namespace orlo {

// What reading a document file came to: its whole text, nothing at the path,
// or something that cannot be shown (not a regular file, too large, no
// permission, a read error, not UTF-8).
struct DocumentReaderState {
    enum class Kind { loaded, missing, unreadable };

    Kind kind = Kind::missing;
    // The file's text while loaded; empty otherwise.
    QString markdown;

    static DocumentReaderState loaded(QString markdown) { return {Kind::loaded, std::move(markdown)}; }
    static DocumentReaderState missing() { return {Kind::missing, {}}; }
    static DocumentReaderState unreadable() { return {Kind::unreadable, {}}; }

    // The largest document the reader shows, the same as the largest Markdown
    // file a clicked link opens as a document.
    static constexpr qint64 maxBytes = 2097152;

    // Opens the path read-only without waiting (a named pipe never blocks),
    // follows symbolic links, and reads at most maxBytes + 1 bytes of a regular
    // file through one 64 KiB buffer; strict UTF-8, nothing replaced. Missing
    // only when the file or a folder on the way is absent (or a part of the
    // path is a file). Blocks on the disk: call it off the main thread.
    static DocumentReaderState read(const QString& path, qint64 maxBytes = DocumentReaderState::maxBytes);

    bool operator==(const DocumentReaderState&) const = default;
};

} // namespace orlo
