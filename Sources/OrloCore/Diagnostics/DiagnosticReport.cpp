/*
 * Collects facts from contributors into sections and turns those sections into Markdown text. Fact
 * values and failure reasons pass through the redactor while the report is assembled, so rendering
 * only lays out what is already scrubbed. Section names and fact keys are copied as given, which
 * leaves it to contributors to keep them impersonal.
 */
#include "OrloCore/Diagnostics/DiagnosticReport.h"

#include <QDir>
#include <QRegularExpression>

namespace orlo {

QString DiagnosticReport::rendered() const
{
    QStringList lines{QStringLiteral("# Orlo diagnostic report"), QString(),
                      QStringLiteral("Assembled locally. Contains no file paths, branch names,"),
                      QStringLiteral("account names, secrets or transcript contents."), QString()};
    if (sections.isEmpty()) {
        lines.append(QStringLiteral("(no sections)"));
        return lines.join(QLatin1Char('\n'));
    }
    for (const DiagnosticSection& section : sections) {
        // A contributor that succeeds with an empty map, as the core does when nothing was
        // counted, leaves no heading behind.
        if (section.facts.isEmpty() && !section.failure)
            continue;
        lines.append(QStringLiteral("## ") + section.name);
        if (section.failure)
            lines.append(QStringLiteral("unavailable: ") + *section.failure);
        for (const DiagnosticFact& fact : section.facts)
            lines.append(fact.key + QStringLiteral(": ") + fact.value);
        // The empty entry separates sections with a blank line and, after the last one, ends the
        // text with a line feed.
        lines.append(QString());
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Replaces every path that starts with prefix, up to the next space, line feed
// or tab.
QString scrubPrefix(const QString& text, const QString& prefix)
{
    QString result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(prefix, from);
        if (at < 0) {
            result += QStringView(text).mid(from);
            return result;
        }
        result += QStringView(text).mid(from, at - from);
        result += QStringLiteral("<path>");
        // For "open /tmp/a b" and "/tmp/", the match is at 5, the scan starts at 10 and stops at
        // the space at 11, giving "open <path> b".
        qsizetype end = at + prefix.size();
        while (end < text.size() && text[end] != QLatin1Char(' ') && text[end] != QLatin1Char('\n')
               && text[end] != QLatin1Char('\t'))
            ++end;
        from = end;
    }
}

// Shapes of credentials that may sit in a value: bearer tokens, the tracker's
// token prefixes, API keys, and long runs of base64 or hexadecimal.
const QRegularExpression& secretShapes()
{
    // Static, so the pattern is built once. The last alternative takes any run of 32 or more
    // characters, so a 40-digit commit hash is replaced as well.
    static const QRegularExpression pattern(QStringLiteral(
        R"((?:Bearer\s+\S+)|(?:\b(?:gh[opsur]_|github_pat_)[A-Za-z0-9_]+)|(?:\bsk-[A-Za-z0-9_\-]{8,})|(?:[A-Za-z0-9+/_\-]{32,}={0,2}))"));
    return pattern;
}

} // namespace

QStringList DiagnosticRedactor::scrubbedPrefixes()
{
    // Longer forms stand before those they contain: were "/tmp/" scrubbed before "/var/tmp/", the
    // text "/var" would be left in front of "<path>".
    return {QStringLiteral("/home/"), QStringLiteral("/root/"), QStringLiteral("/run/user/"), QStringLiteral("/var/tmp/"),
            QStringLiteral("/tmp/"),  QStringLiteral("/Users/"), QStringLiteral("/private/var/folders/"),
            QStringLiteral("/var/folders/")};
}

QString DiagnosticRedactor::scrub(const QString& text, const QString& homeDirectory)
{
    QString result = text;
    QString home = homeDirectory;
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    // An empty prefix would match everywhere and stall the scan at the first space, and "/" would
    // match at any slash. Home goes before the fixed prefixes because it may contain one:
    // "/data/home/ann" would otherwise leave "/data" behind.
    if (home.size() > 1)
        result = scrubPrefix(result, home);
    for (const QString& prefix : scrubbedPrefixes())
        result = scrubPrefix(result, prefix);
    // Secrets come last because the long-run shape also accepts slashes and would turn a long path
    // into "<secret>" before it was recognised as a path.
    result.replace(secretShapes(), QStringLiteral("<secret>"));
    return result;
}

QStringList DiagnosticRedactor::forbiddenSubstrings(const QString& homeDirectory)
{
    QStringList forbidden = scrubbedPrefixes();
    QString home = homeDirectory;
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    // "/home/ann" gives "ann". An empty home or "/" gives an empty name, which is left out because
    // every text contains the empty string.
    const QString account = home.section(QLatin1Char('/'), -1);
    if (!account.isEmpty())
        forbidden.append(account);
    return forbidden;
}

DiagnosticReport DiagnosticAssembler::assemble(const DiagnosticContributorList& contributors, const QString& homeDirectory)
{
    DiagnosticReport report;
    for (const auto& contributor : contributors) {
        DiagnosticSection section{contributor->section(), {}, std::nullopt};
        const Result<QMap<QString, QString>> facts = contributor->redactedFacts();
        if (facts) {
            for (auto it = facts->cbegin(); it != facts->cend(); ++it) // QMap keeps keys in ascending order
                section.facts.append({it.key(), DiagnosticRedactor::scrub(it.value(), homeDirectory)});
        } else {
            // An error reason may quote a path, so it is scrubbed like a value. The loop goes on,
            // and one failure costs only its own section.
            section.failure = DiagnosticRedactor::scrub(facts.reason(), homeDirectory);
        }
        report.sections.append(section);
    }
    return report;
}

DiagnosticReport DiagnosticAssembler::assemble(const DiagnosticContributorList& contributors)
{
    return assemble(contributors, QDir::homePath());
}

Result<QMap<QString, QString>> CoreDiagnostics::redactedFacts() const
{
    QMap<QString, QString> facts;
    // A count of zero is reported as "0"; only a missing count leaves its key out.
    if (m_indexedSessionCount)
        facts.insert(QStringLiteral("sessions.indexed"), QString::number(*m_indexedSessionCount));
    if (m_memoryCardCount)
        facts.insert(QStringLiteral("memory.cards"), QString::number(*m_memoryCardCount));
    return facts;
}

} // namespace orlo
