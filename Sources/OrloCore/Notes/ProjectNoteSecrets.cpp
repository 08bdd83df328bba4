#include "ProjectNoteSecrets.h"

#include "OrloCore/Foundation/Log.h"

#include <unicode/uregex.h>

#include <memory>

namespace orlo {

namespace {

struct SecretCheck {
    ProjectNoteSecretKind kind;
    const char* message;
    const char16_t* pattern;
    uint32_t flags;
};

// The patterns are read with ICU's regular expressions, whose syntax they are
// written in (inline flags, \b, \s over all of Unicode). Any PEM header of a
// private key counts, encrypted ones too; an assignment may be exported and
// carry a comment, and its name is any name that starts with a letter and
// holds a credential word, the word alone included (PASSWORD=, token=);
// AWS access key ids (AKIA, ASIA) are written in capitals.
const SecretCheck checks[] = {
    {ProjectNoteSecretKind::privateKey, "This note appears to contain a private key.",
     u"-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----", 0},
    {ProjectNoteSecretKind::bearerToken, "This note appears to contain a bearer token.",
     u"(?i)\\bbearer\\s+[A-Za-z0-9._~+/=-]{12,}", 0},
    {ProjectNoteSecretKind::credentialAssignment, "This note appears to contain a credential assignment.",
     u"(?im)^\\s*(?:export\\s+)?(?:(?:[A-Z][A-Z0-9_]*)?(?:TOKEN|SECRET|PASSWORD|KEY)[A-Z0-9_]*)\\s*=\\s*\\S{8,}(?:\\s+#.*)?\\s*$", 0},
    {ProjectNoteSecretKind::apiKey, "This note appears to contain an API key.",
     u"\\b(?:(?:sk-(?:live-)?|github_pat_|ghp_|gho_|ghu_|ghs_|ghr_)[A-Za-z0-9_-]{16,}|(?-i:A[KS]IA[A-Z0-9]{16}))\\b",
     UREGEX_CASE_INSENSITIVE},
};

struct RegexCloser {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};

bool matches(const SecretCheck& check, const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<URegularExpression, RegexCloser> regex(uregex_open(check.pattern, -1, check.flags, nullptr, &status));
    if (U_FAILURE(status)) {
        log::failure(log::category("notes"), QStringLiteral("Reading a secret pattern"), QString::fromLatin1(u_errorName(status)));
        return false;
    }
    uregex_setText(regex.get(), reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()), &status);
    const bool found = uregex_find(regex.get(), 0, &status);
    return U_SUCCESS(status) && found;
}

} // namespace

QString rawValue(ProjectNoteSecretKind kind)
{
    switch (kind) {
    case ProjectNoteSecretKind::privateKey:
        return QStringLiteral("privateKey");
    case ProjectNoteSecretKind::bearerToken:
        return QStringLiteral("bearerToken");
    case ProjectNoteSecretKind::credentialAssignment:
        return QStringLiteral("credentialAssignment");
    case ProjectNoteSecretKind::apiKey:
        return QStringLiteral("apiKey");
    }
    return {};
}

std::optional<ProjectNoteSecretKind> projectNoteSecretKind(const QString& value)
{
    for (const SecretCheck& check : checks) {
        if (rawValue(check.kind) == value)
            return check.kind;
    }
    return std::nullopt;
}

QList<ProjectNoteSecretWarning> ProjectNoteSecrets::warnings(const QString& text)
{
    QList<ProjectNoteSecretWarning> found;
    for (const SecretCheck& check : checks) {
        if (matches(check, text))
            found.append({check.kind, QString::fromUtf8(check.message)});
    }
    return found;
}

} // namespace orlo
