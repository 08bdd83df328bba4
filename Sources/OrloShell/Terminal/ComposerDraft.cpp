#include "OrloShell/Terminal/ComposerDraft.h"

namespace orlo::ComposerDraft {

bool endsDraft(const QByteArray& bytes)
{
    if (bytes.contains("\x1b\r"))
        return false;
    if (bytes.contains("\x1b[200~") || bytes.contains("\x1b[201~"))
        return false;
    for (char c : bytes) {
        if (c == '\x03' || c == '\n' || c == '\r' || c == '\x15')
            return true;
    }
    return bytes.contains("\x1b[13u") || bytes.contains("\x1b[13;1u");
}

} // namespace orlo::ComposerDraft
