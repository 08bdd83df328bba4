#pragma once

#include <QString>
#include <QStringView>

// Text rules shared by retrieval: what counts as a letter or number, and the
// containment of a token in a text.
namespace orlo::MemoryRetrievalText {

// A scalar with the Unicode Alphabetic property or a numeric type.
bool isWordScalar(char32_t c);

// The first scalar of the cluster text[start, end).
char32_t firstScalar(QStringView text, qsizetype start);

// Whether token (a maximal run of letters and numbers, lower-cased) is one of
// the words of a lower-cased text: an occurrence bounded on both sides by a
// cluster that is not a letter or number, or by the text's ends.
bool holdsWord(QStringView loweredText, QStringView token);

} // namespace orlo::MemoryRetrievalText
