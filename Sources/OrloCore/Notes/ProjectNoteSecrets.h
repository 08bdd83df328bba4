#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// What a secret warning is about.
enum class ProjectNoteSecretKind { privateKey, bearerToken, credentialAssignment, apiKey };

// "privateKey", "bearerToken", "credentialAssignment", "apiKey".
QString rawValue(ProjectNoteSecretKind kind);
std::optional<ProjectNoteSecretKind> projectNoteSecretKind(const QString& rawValue);

struct ProjectNoteSecretWarning {
    ProjectNoteSecretKind kind;
    QString message;
    bool operator==(const ProjectNoteSecretWarning&) const = default;
};

// Notes are committed with the code, so a pasted credential would be
// published with it. Warns; never changes or blocks anything.
namespace ProjectNoteSecrets {

// At most one warning per kind, in the order private key, bearer token,
// credential assignment, API key. Empty when nothing looks like a secret.
QList<ProjectNoteSecretWarning> warnings(const QString& text);

} // namespace ProjectNoteSecrets

} // namespace orlo
