#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace orlo::DocumentFileLink {

// What a page's file links may do. Nothing is opened in another program: a
// document goes to the reader, any other file or folder is selected in the
// file manager.
struct Actions {
    // A document for the reader; unset: revealed like any other file.
    std::function<void(const QUrl&)> openDocument;
    // Selects the item in the file manager; unset: the desktop's file manager.
    std::function<void(const QUrl&)> reveal;
};

// A clicked local-file link of a page showing documentPath (relative links
// were resolved against its folder). A link to an anchor of the page itself
// is left to the page (false), and so is a link to nothing that exists (the
// view's own handling refuses a missing file); every other local file is
// handled here (true).
bool handle(const QUrl& link, const QString& documentPath, const Actions& actions);

} // namespace orlo::DocumentFileLink
