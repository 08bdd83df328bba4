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

    // Absent when the first line is not "---" or no later line closes it. Lines
    // are split at line feeds only, so carriage-return line ends never match.
    static std::optional<FrontMatter> split(const QString& text);
};

} // namespace orlo
