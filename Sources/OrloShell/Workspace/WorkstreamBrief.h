#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloShell/Workspace/WorkstreamLaunch.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// Reads a whole file; nothing when it cannot be read.
using BriefReader = std::function<std::optional<QByteArray>(const QString& path)>;

// A workstream's private brief: "CLAUDE.md" in a folder named after the
// workstream's id under a root outside every repository.
namespace WorkstreamBrief {

// Briefs larger than this (bytes of the file) are named by path in the launch
// text instead of inlined.
constexpr qsizetype maxInlineBytes = 32768;

// The sentence every text that gives an agent a brief or its path carries.
QString notInRepositorySentence();

// The home directory followed by "/.orlo/workstreams".
QString defaultRoot();

// <root>/<workstreamId>/CLAUDE.md, by plain concatenation.
QString path(const QString& workstreamId, const QString& root = defaultRoot());

// The default reader: the whole file at path, nothing when it cannot be read.
std::optional<QByteArray> readFile(const QString& path);

// The brief's text when it is present: data that decodes as UTF-8 and is not
// blank. The text is answered as decoded, untrimmed.
std::optional<QString> presentText(const std::optional<QByteArray>& data);

// Writes the brief as UTF-8, atomically, creating its folder. Fails without
// touching anything when the id is not a single plain folder name (or its
// folder is a symbolic link); file-system errors are passed on.
Status write(const QString& text, const QString& workstreamId, const QString& root = defaultRoot());

// The paragraph an agent started in the workstream receives with its
// instructions: the workstream and its project, then the brief inlined, named
// by path when larger than maxInlineBytes, or "It has no brief yet."
QString launchText(const WorkstreamLaunch& launch, const BriefReader& read = readFile);

// The refusals of the brief-proposal flow; nothing when there is nothing to refuse.
std::optional<QString> proposalRefusal(bool hasPendingProposal);
std::optional<QString> saveRefusal(bool workstreamStillExists);

} // namespace WorkstreamBrief

} // namespace orlo
