#pragma once

#include "OrloCore/Config/ProjectConfig.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What the project page's Files tab derives from a configuration outline.
namespace orlo::ProjectConfigOutline {

// One visible row: a node and its depth (0 at the top of a section).
struct Row {
    ConfigNode node;
    int depth = 0;
    bool operator==(const Row&) const = default;
};

// The nodes in pre-order, an expanded folder followed at once by its children.
QList<Row> rows(const QList<ConfigNode>& nodes, const QSet<QString>& expanded, int depth = 0);
// The node at a path, depth first; none when the outline lacks it.
std::optional<ConfigNode> find(const QString& path, const QList<ConfigNode>& nodes);
std::optional<ConfigNode> find(const QString& path, const ProjectConfig& config);
// The folders at the top of every section (opened at each read).
QStringList topLevelFolders(const ProjectConfig& config);

// "doc.text" for md, markdown and txt, "curlybraces" for json, yaml, yml and
// toml (any case), else "doc".
QString icon(const QString& name);
// Whether a file is read as Markdown (md or markdown, any case).
bool isMarkdown(const QString& name);

// The path with the home folder written "~": only the home folder itself or
// a path inside it, never a folder that merely starts with the same letters.
QString homeAbbreviated(const QString& path, const QString& home);

// Whether a selection lies inside the project's docs/notes folder, both
// standardised ("." and ".." resolved as text, links untouched).
bool isNoteSelection(const QString& selection, const QString& projectPath);

} // namespace orlo::ProjectConfigOutline
