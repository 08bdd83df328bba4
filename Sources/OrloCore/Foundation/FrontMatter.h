#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// A Markdown text that opens with a front matter: a first line exactly "---",
// the front-matter lines, a line exactly "---", then the body.
struct FrontMatter {
    QStringList lines;
    QStringList body;
    // "\r\n" when the first line ends with a carriage return, else "\n".
    QString lineEnd = QStringLiteral("\n");

    // How lines end: at a line feed only (a carriage return before it is
    // part of the line), or at a line feed with any carriage return before it.
    enum class LineEnds { lineFeed, lineFeedOrReturnFeed };

    // Absent when the first line is not "---" or no later line closes it.
    // With lineFeedOrReturnFeed a file written with "\r\n" reads as one
    // written with "\n"; in the body a line's closing return is dropped only
    // when the first line had one.
    static std::optional<FrontMatter> split(const QString& text, LineEnds ends = LineEnds::lineFeed);
};

} // namespace orlo
