/*
 * Splits a document's path, as text alone, into the names and shortened path for a header, and
 * words the message for a file that can't be shown.
 */
#include "DocumentReaderHeader.h"

#include "OrloCore/Documents/DocumentReaderState.h"

namespace orlo {

DocumentReaderHeader DocumentReaderHeader::make(const QString& path, const QString& homeDirectory)
{
    DocumentReaderHeader header;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    header.fileName = path.mid(slash + 1);
    const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    // "/x/docs/a.md" gives "docs". The root is kept as "/", since cutting after its slash would
    // leave an empty name.
    header.folderName = folder == QStringLiteral("/") ? folder : folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    // The home folder must come without a trailing slash, as one is added here.
    const bool underHome = !homeDirectory.isEmpty()
        && (path == homeDirectory || path.startsWith(homeDirectory + QLatin1Char('/')));
    header.displayPath = underHome ? QStringLiteral("~") + path.mid(homeDirectory.size()) : path;
    return header;
}

QString DocumentReaderHeader::unreadableMessage() const
{
    return fileName + QStringLiteral(" can't be shown: it isn't UTF-8 text, ")
           + QString::number(DocumentReaderState::maxBytes / (1024 * 1024)) + QStringLiteral(" MB or smaller.");
}

} // namespace orlo
