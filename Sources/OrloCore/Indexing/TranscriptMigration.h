#pragma once

#include <QString>

#include <optional>

namespace orlo {

class SessionIndex;

namespace TranscriptMigration {

// Where a Claude Code session's transcript moves.
struct Plan {
    QString sourceFile;
    QString destinationDirectory;
    QString destinationFile;
    bool operator==(const Plan&) const = default;
};

// Why a migration did not happen; `detail` is the path or the system's reason.
struct Failure {
    enum class Kind {
        transcriptNotFound,      // detail: the source file
        destinationOccupied,     // detail: the destination file
        directoryCreationFailed, // detail: the system's reason
        moveFailed,              // detail: the system's reason
        indexFailed,             // detail: the session index's reason
    };
    Kind kind;
    QString detail;
    bool operator==(const Failure&) const = default;
};

// projectPath is the session's transcript folder as the index records it.
Plan plan(const QString& sessionId, const QString& projectPath, const QString& destinationConfigDir);

// Moves the transcript and points the index at the new place, keeping its read
// offset so the file is not ingested again. The index changes and the move
// succeed or fail together: after a failure the transcript is where the index
// says it is. Across file systems the file is copied, then the original
// deleted. Returns nothing on success.
std::optional<Failure> migrate(const Plan& plan, const QString& sessionId, SessionIndex& index);

} // namespace TranscriptMigration
} // namespace orlo
