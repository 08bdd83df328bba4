#pragma once

#include <QByteArray>
#include <QStringList>

namespace orlo::SuggestParser {

// The suggestions of an OpenSearch answer (["query", ["a", "b", ...]]): the
// strings of its second element, in order; empty for anything else.
QStringList parse(const QByteArray& answer);

} // namespace orlo::SuggestParser
