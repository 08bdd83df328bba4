/*
 * Decides what a clicked local-file link does, and reports whether it was dealt with. The link is
 * resolved against the page's folder, then goes to the document callback or to the reveal
 * callback, with the desktop's file manager as the last resort.
 */
#include "Orlo/UI/Chrome/DocumentFileLink.h"

#include "OrloShell/Terminal/TerminalLinkOpener.h"
#include "OrloShell/Terminal/TerminalLinkRoute.h"

#include <QDir>
#include <QFileInfo>

namespace orlo::DocumentFileLink {

bool handle(const QUrl& link, const QString& documentPath, const Actions& actions)
{
    if (!link.isLocalFile())
        return false;
    const QString document = QDir::cleanPath(documentPath);
    const QString folder = QFileInfo(document).absolutePath();
    const QString linked = QDir::cleanPath(link.toLocalFile());
    // A bare anchor resolved against the folder points at the folder itself. For /a/b.md, both
    // /a/b.md#x and /a#x therefore count as anchors of the page.
    if (link.hasFragment() && (linked == document || linked == QDir::cleanPath(folder)))
        return false;
    const TerminalLinkTarget target =
        TerminalLinkRoute::resolve(link.toLocalFile(), folder, QDir::homePath(), TerminalLinkRoute::diskFileKind);
    const auto reveal = [&](const QUrl& url) {
        if (actions.reveal)
            actions.reveal(url);
        else
            TerminalLinkOpener::revealInFileManager(url);
    };
    switch (target.kind) {
    case TerminalLinkTarget::Kind::document:
        if (actions.openDocument)
            actions.openDocument(target.url);
        else
            reveal(target.url);
        return true;
    case TerminalLinkTarget::Kind::reveal:
        reveal(target.url);
        return true;
    default:
        return false;
    }
}

} // namespace orlo::DocumentFileLink
