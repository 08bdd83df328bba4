#pragma once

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

} // namespace orlo::PageStyles
