/*
 * Decides how a second opinion stands on the review page and writes the prompt for the agent that
 * gives it. The state is worked out afresh on each call from the agent's capabilities, the
 * worktree and the kept run; nothing is stored here. The prompt asks for a stream of JSON lines, a
 * start, the findings, then a done record, and the run states mirror that stream: how far it got
 * decides whether findings count as finished or stopped.
 */
#include "OrloCore/Review/SecondOpinionState.h"

#include "OrloCore/Foundation/Text.h"

namespace orlo {

// The order of the tests is the rule: a missing capability hides the offer, then a missing
// worktree disables it, and only then does the run count. A finished run with 3 findings therefore
// shows as Disabled, not Done, once hasWorktree is false.
SecondOpinionState SecondOpinionState::resolve(const AgentCapabilities& capabilities, bool hasWorktree,
                                               const RunState& run)
{
    if (!capabilities.contains(AgentCapabilities::headlessRun))
        return {Absent{}};
    if (!hasWorktree)
        return {Disabled{QStringLiteral(
            "This branch has no worktree, and Orlo won't run an agent in your main checkout.")}};
    using R = RunState;
    if (const auto* finished = std::get_if<R::Finished>(&run.value))
        return {Done{finished->findings}};
    if (const auto* abandoned = std::get_if<R::Abandoned>(&run.value))
        return {Stopped{abandoned->findings}};
    if (std::holds_alternative<R::NotStarted>(run.value))
        return {Idle{}};
    if (std::holds_alternative<R::Running>(run.value))
        return {Running{}};
    // Unreadable is the one alternative left at this point, so std::get succeeds. A further
    // alternative in RunState needs its own test above, or this throws std::bad_variant_access.
    const auto& unreadable = std::get<R::Unreadable>(run.value);
    // A missing reason, an empty one and one of whitespace alone all end up empty here, so each
    // gets the general sentence below.
    const QString reason = text::trimmedWhitespaceAndNewlines(unreadable.reason.value_or(QString()));
    return {Failed{reason.isEmpty() ? QStringLiteral("The reviewer produced nothing readable.") : reason}};
}

namespace SecondOpinionPrompt {

QString text(const QString& branch, const QString& base, const QString& findingsPath, const QString& runId)
{
    const QChar tick(u'`');
    QString p;
    p += QStringLiteral("Find defects in this change that could change the result or make it unsafe.");
    p += QStringLiteral(" Do not turn personal taste into a finding.\n\nYou are reviewing the branch ");
    p += tick + branch + tick;
    p += QStringLiteral(" against ");
    p += tick + base + tick;
    p += QStringLiteral(" in the repository at your current working directory. Read the diff yourself (");
    // With base "main" this reads git diff main...HEAD. The three dots diff from the merge base,
    // so commits made on the base after the branch split off stay out of it.
    p += tick + QStringLiteral("git diff ") + base + QStringLiteral("...HEAD") + tick;
    p += QStringLiteral(") and enough of the surrounding code to judge each changed line.\n\n");
    p += QStringLiteral(
        "Report only real defects, customer-impacting problems, and proven simplifications introduced or exposed by "
        "this change. Check security, logic, behaviour, reliability, compatibility, regressions, and the failure paths "
        "the change affects. Also check the proof: whether tests cover the changed behaviour, assert something a "
        "caller can observe, and would fail if the implementation were broken.\n\n");
    // The three words are spelled as the FindingPriority cases, and the finding line below offers
    // the same three, so they have to change together.
    p += QStringLiteral(
        "Priority is one of:\n"
        "  mustFix    \u2014 unsafe to merge: security failure, data loss, broken required\n"
        "               behaviour, or a serious regression.\n"
        "  shouldFix  \u2014 a real defect or reliability risk to correct before merge.\n"
        "  couldFix   \u2014 a proven, limited problem or simplification. Never a style preference.\n\n");
    p += QStringLiteral(
        "Confidence is 0 to 5. 5 is confirmed by reproduction, test or direct code evidence; 4 is strong evidence "
        "with no credible alternative; 3 is probable with some runtime evidence unavailable. **Do not report anything "
        "below 3** \u2014 investigate further instead.\n\n");
    p += QStringLiteral(
        "Do NOT give a verdict, an approval, or a summary judgment about the branch. A human decides that, and an "
        "agent that says the code looks fine trains them not to look.\n\n");
    // Lines appended one at a time stay readable when the agent stops midway; a single document
    // written at the end would leave nothing.
    p += QStringLiteral(
        "WRITE YOUR RESULT AS ONE JSON OBJECT PER LINE, APPENDED to this ABSOLUTE path as you go \u2014 not as a "
        "single JSON document at the end. Create parent directories if needed:\n\n");
    p += findingsPath;
    p += QStringLiteral(
        "\n\nFirst line, before you start reading:\n\n{\"kind\": \"start\", \"version\": 2, \"sha\": \"<git "
        "rev-parse --short HEAD>\", \"author\": \"<your agent name>\", \"runId\": \"");
    // Lands inside a JSON string unescaped, so the id must hold no quote, backslash or line break.
    p += runId;
    p += QStringLiteral("\"}\n\n");
    p += QStringLiteral("Then one line per finding, appended the moment you are sure of it:\n\n");
    p += QStringLiteral(
        "{\"kind\": \"finding\", \"id\": \"f1\", \"path\": \"<repo-relative>\", \"line\": <int or omit>, "
        "\"priority\": \"mustFix\" | \"shouldFix\" | \"couldFix\", \"confidence\": <0-5>, \"whatIFound\": \"the "
        "technical problem, one or two sentences\", \"whyItMatters\": \"the impact on callers, customers or the "
        "service\", \"triggerAndEffect\": \"the exact condition, and what is experienced when it happens\", "
        "\"suggestedFix\": \"a short practical direction, or omit\"}\n\n");
    p += QStringLiteral("Last line, when you are done:\n\n");
    p += QStringLiteral("{\"kind\": \"done\", \"covered\": [\"every repo-relative path you actually opened\"]}\n\n");
    p += tick + QStringLiteral("covered") + tick;
    p += QStringLiteral(
        " matters as much as the findings: a file you opened and had nothing to say about is a different fact from a "
        "file you never opened. List every file you read.\n\nChange nothing in the repository. Do not commit, stage, "
        "or modify any file in it. Write only the JSON lines at the path above, then stop.");
    return p;
}

// Built by text itself, so the settings follow every change to the wording. The diff command comes
// out as git diff <base branch>...HEAD.
QString placeholderText()
{
    return text(QStringLiteral("<this branch>"), QStringLiteral("<base branch>"), QStringLiteral("<findings file>"),
                QStringLiteral("<run id>"));
}

} // namespace SecondOpinionPrompt

} // namespace orlo
