#pragma once

#include <QByteArray>

namespace orlo {

// Whether a chunk of typed input ends an agent composer's draft: a submit or a
// clear does, a newline inside the composer or a paste does not.
namespace ComposerDraft {

bool endsDraft(const QByteArray& bytes);

} // namespace ComposerDraft

} // namespace orlo
