#pragma once

#include <QString>

namespace orlo {

// The texts of a document reader's header bar: the file's name, the name of
// its folder ("/" for the root) and its path with the home folder written "~".
struct DocumentReaderHeader {
    QString fileName;
    QString folderName;
    QString displayPath;

    // The label and hover help of the reader's way back to the panels.
    static inline const QString backToPanelsHelp = QStringLiteral("Back to panels");

    // The home folder shortens only the path that is it or lies below it
    // (/home/ann/x for /home/ann, never /home/anna/x).
    static DocumentReaderHeader make(const QString& path, const QString& homeDirectory);

    // "<file name> can't be shown: it isn't UTF-8 text, 2 MB or smaller." for
    // every reason a document is unreadable.
    QString unreadableMessage() const;

    bool operator==(const DocumentReaderHeader&) const = default;
};

} // namespace orlo
