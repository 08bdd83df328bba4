#pragma once

#include "OrloCore/Indexing/SessionIndex.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// A session's messages as one page that can keep growing: every message is a
// block classed by its role holding its Markdown text; the page defines
// orloAppend(html), which adds blocks at the end and follows them while the
// reader is within 40 pixels of the bottom. Pure.
class TranscriptHTML {
public:
    TranscriptHTML() = delete;

    static QString messageHTML(const QString& role, const QString& text);
    // With omittedCount of 1 or more, a note that that many earlier messages
    // are not shown.
    static QString render(const QList<TranscriptMessage>& messages, int omittedCount);
    // "orloAppend(<json>[0]);" for the messages; none when there are none.
    static std::optional<QString> appendScript(const QList<TranscriptMessage>& messages);
};

} // namespace orlo
