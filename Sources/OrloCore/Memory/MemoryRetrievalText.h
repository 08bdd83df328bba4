#pragma once

#include <QString>
#include <QStringMatcher>
#include <QStringView>

// Text rules shared by retrieval: what counts as a letter or number, and the
// containment of a token in a text.
namespace orlo::MemoryRetrievalText {

// A scalar with the Unicode Alphabetic property or a numeric type.
bool isWordScalar(char32_t c);

// The first scalar of the cluster text[start, end).
char32_t firstScalar(QStringView text, qsizetype start);

// Whether the token of matcher (a run of letters and numbers, lower-cased) is
// one of the words of a lower-cased text: an occurrence bounded on both sides
// by a cluster that is not a letter or number, or by the text's ends. firstAt
// is the token's first occurrence; simpleGraphemes what
// text::hasOnlySimpleGraphemes says of the text.
bool holdsWord(QStringView loweredText, const QStringMatcher& matcher, qsizetype firstAt, bool simpleGraphemes);

} // namespace orlo::MemoryRetrievalText
