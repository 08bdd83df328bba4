#pragma once

#include <QList>
#include <QString>

namespace orlo {

// One entry of a project's configuration outline.
struct ConfigNode {
    QString name; // the file name, or "Workstream brief"
    QString path; // the full path; the identity
    bool isDirectory = false;
    qint64 byteCount = 0; // 0 for a folder and when the size cannot be read
    bool isPreviewable = false; // a file of at most ProjectConfigTree::maxPreviewBytes
    QList<ConfigNode> children; // a folder's entries

    const QString& id() const { return path; }
    bool operator==(const ConfigNode&) const = default;
};

// One group of the outline: "Instructions", ".claude" or "docs".
struct ConfigSection {
    QString title; // the identity
    QString path; // the folder it stands for (the project folder for "Instructions")
    QList<ConfigNode> nodes;

    const QString& id() const { return title; }
    bool operator==(const ConfigSection&) const = default;
};

// The files that steer a project's agents, as one outline.
struct ProjectConfig {
    QString projectPath; // absolute, without a trailing "/", links not resolved
    QList<ConfigSection> sections; // a section with nothing to show is absent

    bool operator==(const ProjectConfig&) const = default;
};

} // namespace orlo
