#pragma once

#include <QColor>
#include <QString>

// The style sheets of the generated pages.
namespace orlo::PageStyles {

// Shared by the document, review and transcript pages: body, messages,
// headings, lists, task items, tables, quotes, code, diff lines, and their dark
// variants.
const QString& base();
// The document reader's paper card, lead header, contents column, code labels
// and diagrams; document pages only.
const QString& reader();
// The review page's summary line, file sections, hunks, inline lines and
// side-by-side rows. Ends by opening the body element's class attribute.
const QString& review();

// The pages are drawn in the application's theme, not the desktop's: their
// dark sections are written for a dark "prefers-color-scheme", which the web
// engine answers from the desktop. A page is shown in one scheme, set in its
// head, and switched live by a script.

// The page with the dark sections of its head always or never applying, and
// its colour scheme (scroll bars, form controls) the one asked for. Only the
// head is changed: a document's own text is left as it is.
QString inScheme(const QString& page, bool dark);
// Switches a page shown with inScheme to the other scheme, in place; also the
// answer page scripts get when they ask for the scheme. Run in the page.
QString schemeSwitchScript(bool dark);
// Run as each document is created: page scripts asking for the colour scheme
// (the diagrams' theme) get the page's, not the desktop's.
QString schemeQueryScript(bool dark);
// The colour under a page before its body paints: the base sheet's body
// background of the scheme.
QColor canvas(bool dark);

} // namespace orlo::PageStyles
