#pragma once

#include "OrloCore/Indexing/SessionChildKind.h"

#include <QString>

#include <optional>

namespace orlo {

// What a transcript file says about itself, independent of its lines.
struct TranscriptFileContext {
    // The session whose transcript the file is.
    std::optional<QString> sessionId;
    // For a child session's file, the session that spawned it.
    std::optional<QString> parentSessionId;
    // The folder that groups the session's transcripts: the project key of the
    // session index.
    std::optional<QString> projectPath;
    // Set for a child session only.
    std::optional<SessionChildKind> childKind;

    bool operator==(const TranscriptFileContext&) const = default;
};

} // namespace orlo
