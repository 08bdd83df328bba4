#pragma once

#include "OrloCore/Indexing/TranscriptReader.h"

#include <QJsonObject>

namespace orlo {

// Codex rollouts: "rollout-*.jsonl" below "<config>/sessions". Lines do not name
// their session; the file's header record ("session_meta") does.
class CodexTranscriptReader final : public TranscriptReader {
public:
    using TranscriptReader::parse;

    // One trailing "/" of configDir is dropped.
    explicit CodexTranscriptReader(const QString& configDir);

    const QString& configDir() const { return m_configDir; }

    bool canRead(const QString& path) const override;
    TranscriptFileContext context(const QString& path) const override;
    std::optional<ParsedEvent> parse(QByteArrayView utf8Line) const override;
    // Always the file's session.
    std::optional<QString> sessionId(const ParsedEvent& event, const TranscriptFileContext& context) const override;

private:
    QString m_configDir;
};

} // namespace orlo
