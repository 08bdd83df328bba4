/*
 * Builds the prompt that asks an agent to merge a reviewed set of findings into one instruction.
 * Each finding becomes a numbered block carrying its own facts, then the human's decision, then
 * the human's note; the blocks sit between an introduction and the rules for reading them. Those
 * rules refer to the blocks by their exact decision wording, so the two halves depend on each
 * other. Everything comes from the arguments, and the findings keep the order they are given in.
 */
#include "OrloCore/Review/SynthesisPrompt.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Review/LadderProgress.h"

namespace orlo::SynthesisPrompt {

namespace {

// couldFix leaves the switch for the return at the end, which also gives a value outside the three
// cases a wording. With no default label, a compiler can warn when a new priority is not handled.
QString priorityWords(FindingPriority priority)
{
    switch (priority) {
    case FindingPriority::mustFix:
        return QStringLiteral("must fix");
    case FindingPriority::shouldFix:
        return QStringLiteral("should fix");
    case FindingPriority::couldFix:
        break;
    }
    return QStringLiteral("could fix");
}

// The first note with the id wins. The pointer leads into the caller's list, so it holds only
// while that list lives unchanged; null means the finding has no note.
const FindingNote* noteOf(const QString& findingId, const QList<FindingNote>& notes)
{
    for (const FindingNote& note : notes) {
        if (note.findingId == findingId)
            return &note;
    }
    return nullptr;
}

QString items(const QList<ReviewFinding>& findings, const QList<FindingNote>& notes)
{
    QStringList blocks;
    for (qsizetype i = 0; i < findings.size(); ++i) {
        const ReviewFinding& f = findings[i];
        QString block = QString::number(i + 1) + QStringLiteral(". [") + priorityWords(f.priority)
            + QStringLiteral(", confidence ") + QString::number(f.confidence) + QStringLiteral("/5] ") + f.path;
        if (f.line)
            block += u':' + QString::number(*f.line);
        block += QStringLiteral("\n  ") + f.whatIFound;
        block += QStringLiteral("\n  Why it matters: ") + f.whyItMatters;
        block += QStringLiteral("\n  Trigger and effect: ") + f.triggerAndEffect;
        if (f.suggestedFix)
            block += QStringLiteral("\n  Reviewer agent's suggested direction: ") + *f.suggestedFix;
        // The words KEPT, DROPPED and "no decision from the reviewer" are quoted by the rules in
        // text, so they have to change in both places. Any disposition other than worklist reads
        // as DROPPED.
        const std::optional<FindingDisposition> decided = LadderProgress::decision(f.id, notes);
        if (!decided)
            block += QStringLiteral("\n  DECISION: no decision from the reviewer.");
        else if (*decided == FindingDisposition::worklist)
            block += QStringLiteral("\n  DECISION: the reviewer KEPT this.");
        else
            block += QStringLiteral("\n  DECISION: the reviewer DROPPED this.");
        // Looked up apart from the decision, so a note is passed on whatever the decision line
        // says. A blank note adds nothing, which avoids an empty quotation.
        if (const FindingNote* note = noteOf(f.id, notes)) {
            // The name before :: is looked up among namespaces and types only, so the function
            // text of this namespace does not hide orlo::text.
            const QString said = text::trimmedWhitespaceAndNewlines(note->text);
            if (!said.isEmpty())
                block += QStringLiteral("\n  They said, verbatim:\n  ```\n  ") + said + QStringLiteral("\n  ```");
        }
        blocks.append(block);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace

QString text(const QString& branch, const QString& base, const QList<ReviewFinding>& findings,
             const QList<FindingNote>& notes)
{
    QString p;
    p += QStringLiteral("Turn this code review into one instruction a coding agent can act on.");
    p += QStringLiteral("\n\nThe branch is `");
    p += branch;
    p += QStringLiteral("`, based on `");
    p += base;
    p += QStringLiteral(
        "`. A reviewer agent found the items below. A human then went through them and, for each, either kept it or "
        "dropped it \u2014 and where they had something to say, said it. **Their decision is already made. You are "
        "not being asked to weigh it.**\n\n");
    // The blocks have to come before the rules, which speak of the items as already read.
    p += items(findings, notes);
    p += QStringLiteral(
        "\n\nProduce a single instruction, in markdown, that a coding agent can be handed and act on without further "
        "context. Specifically:\n\n");
    p += QStringLiteral(
        "- An item the reviewer KEPT is carried forward as work to do \u2014 with the path, the   line, and enough of "
        "the reasoning that the agent does not have to rediscover why.   Where they left a note, it is the more "
        "recent thinking: prefer it over the   reviewer agent's own suggested direction.\n");
    p += QStringLiteral(
        "- An item the reviewer DROPPED is left out entirely. Do not carry it, do not mention   it, and do not argue "
        "with the decision. Their reason is recorded for the record,   not for you to answer.\n");
    p += QStringLiteral(
        "- An item whose note asks a question, or disagrees with the finding on the facts, is   answered in the "
        "instruction: say what is actually true, then say what to do about   it.\n");
    p += QStringLiteral(
        "- An item marked \"no decision from the reviewer\" was NOT ruled on. Judge it on its   merits and say "
        "plainly that nobody decided. Never read silence as consent and   never read it as refusal.\n\n");
    p += QStringLiteral(
        "Order the work so the most serious item comes first. If two items touch the same code, say so, so the agent "
        "does not fix one and reintroduce the other.\n\n");
    p += QStringLiteral(
        "Do not restate the review. Do not summarise what the branch does. Do not offer an opinion on whether the "
        "branch is ready \u2014 a human decides that, and it is not what this document is for. If, after the notes, "
        "there is no work left to do, say exactly that in one sentence and stop.\n\n");
    p += QStringLiteral("Write only the instruction. No preamble, no closing remarks.");
    return p;
}

} // namespace orlo::SynthesisPrompt
