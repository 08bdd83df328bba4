#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orlo {

// A source of facts for the diagnostic report: one section name and a flat map
// of facts it has already stripped of anything personal (counts, versions,
// names of settings; no paths, branches, accounts or transcript text).
class DiagnosticContributor {
public:
    virtual ~DiagnosticContributor() = default;
    virtual QString section() const = 0;
    virtual Result<QMap<QString, QString>> redactedFacts() const = 0;
};

using DiagnosticContributorList = QList<std::shared_ptr<const DiagnosticContributor>>;

struct DiagnosticFact {
    QString key;
    QString value;
    bool operator==(const DiagnosticFact&) const = default;
};

struct DiagnosticSection {
    QString name;
    QList<DiagnosticFact> facts;
    // Why the contributor gave no facts.
    std::optional<QString> failure;
    bool operator==(const DiagnosticSection&) const = default;
};

// The report a user previews, attaches or exports: plain Markdown.
struct DiagnosticReport {
    QList<DiagnosticSection> sections;

    // The heading, the statement of what it leaves out, then each section that
    // has facts or a failure.
    QString rendered() const;
    bool operator==(const DiagnosticReport&) const = default;
};

// The second line of defence behind the contributors: paths under the user's
// and the system's temporary folders and anything shaped like a secret are
// replaced before a value reaches the report.
namespace DiagnosticRedactor {
// The folders whose paths never reach a report, in the order they are scrubbed.
QStringList scrubbedPrefixes();
// Every path under a scrubbed prefix (or under the home folder, when given)
// becomes "<path>", up to the next space, line feed or tab; token shapes become
// "<secret>".
QString scrub(const QString& text, const QString& homeDirectory = {});
// What a finished report must never hold: the prefixes and the account name.
QStringList forbiddenSubstrings(const QString& homeDirectory);
} // namespace DiagnosticRedactor

namespace DiagnosticAssembler {
// One section per contributor in order, facts sorted by key with scrubbed
// values; a failing contributor becomes a section with its scrubbed reason.
DiagnosticReport assemble(const DiagnosticContributorList& contributors, const QString& homeDirectory);
DiagnosticReport assemble(const DiagnosticContributorList& contributors);
} // namespace DiagnosticAssembler

// The core's facts: the sessions indexed and the memory cards, each only when
// counted.
class CoreDiagnostics : public DiagnosticContributor {
public:
    CoreDiagnostics(std::optional<qint64> indexedSessionCount = std::nullopt,
                    std::optional<qint64> memoryCardCount = std::nullopt)
        : m_indexedSessionCount(indexedSessionCount), m_memoryCardCount(memoryCardCount)
    {
    }
    QString section() const override { return QStringLiteral("Core"); }
    Result<QMap<QString, QString>> redactedFacts() const override;

private:
    std::optional<qint64> m_indexedSessionCount;
    std::optional<qint64> m_memoryCardCount;
};

} // namespace orlo
