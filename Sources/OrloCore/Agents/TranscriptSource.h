#pragma once

#include <QHashFunctions>

namespace orlo {

// What kind of transcript an agent writes.
enum class TranscriptSource {
    // Claude Code's per-project transcript folders in its configuration directory.
    claudeProjects,
    // Codex's session rollout files.
    codexRollouts,
    // Capture of the terminal output; no built-in agent writes it and there is
    // no transcript reader for it.
    ptyCapture,
};

inline size_t qHash(TranscriptSource source, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(source), seed);
}

} // namespace orlo
