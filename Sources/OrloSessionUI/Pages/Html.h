#pragma once

#include <QString>
#include <QStringView>

// Text that enters a generated page.
namespace orlo::Html {

// Replaces "&", "<", ">", the double quote and the apostrophe, in that order,
// by "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;".
QString escaped(QStringView text);
void appendEscaped(QString& out, QStringView text);

// The text as the compact JSON of a one-element array ("[\"...\"]"), so that a
// script indexing it with [0] gets exactly the text, whatever quotes,
// backslashes, line ends or markup it holds. "</" is written "<\/" so the text
// can never end a script element it is placed in.
QString jsonArgument(QStringView text);

} // namespace orlo::Html
