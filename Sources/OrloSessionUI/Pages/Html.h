#pragma once

#include <QString>
#include <QStringView>

// Text that enters a generated page.
namespace orlo::Html {

// Replaces "&", "<", ">", the double quote and the apostrophe, in that order,
// by "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;".
QString escaped(QStringView text);
void appendEscaped(QString& out, QStringView text);

// Bits to collect for ASCII characters while escaping: a reader of the text
// learns in the same pass which characters it holds.
struct CharacterMarks {
    unsigned char bits[128] = {};
};
// Appends the text escaped; `marks` gains the bits of every character in it.
void appendEscaped(QString& out, QStringView text, const CharacterMarks& table, unsigned& marks);

// The text as the compact JSON of a one-element array ("[\"...\"]"), so that a
// script indexing it with [0] gets exactly the text, whatever quotes,
// backslashes, line ends or markup it holds. "</" is written "<\/" so the text
// can never end a script element it is placed in.
QString jsonArgument(QStringView text);

} // namespace orlo::Html
