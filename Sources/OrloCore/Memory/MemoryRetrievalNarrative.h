#pragma once

#include <QString>
#include <QStringList>

namespace orlo {

// The searchable part of a memory card file: the contents of its "Decisions"
// and "Gotchas" sections.
namespace MemoryRetrievalNarrative {

// "Decisions" and "Gotchas".
const QStringList& wanted();

// The text of the wanted sections, each trimmed, joined by line feeds (empty
// when there are none). A front matter, lines before the first "## " heading
// and every other section are left out.
QString signal(const QString& cardText);

// The text after a front matter between two "---" lines; the text unchanged
// when it has none or it is never closed.
QString withoutFrontMatter(const QString& text);

} // namespace MemoryRetrievalNarrative

} // namespace orlo
