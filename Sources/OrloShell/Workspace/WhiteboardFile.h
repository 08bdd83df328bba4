#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QString>

namespace orlo {

// The whiteboard: a generated Markdown file under the directory an agent panel
// is launched in, rewritten each time the panel starts. Its folder also holds a
// ".gitignore" of its own so git ignores the folder; the repository's own
// .gitignore is never touched.
namespace WhiteboardFile {

// ".claude/orlo/STATE.md", relative to the working directory.
QString relativePath();

// Creates "<cwd>/.claude/orlo", writes its ".gitignore" ("*" and a line feed)
// when missing, then replaces "STATE.md" atomically. Nothing is written
// through a symbolic link: ".claude", ".claude/orlo", ".gitignore" or
// "STATE.md" being one fails the write. Reports the failing step.
Status write(const QString& markdown, const QString& cwd);

} // namespace WhiteboardFile

} // namespace orlo
