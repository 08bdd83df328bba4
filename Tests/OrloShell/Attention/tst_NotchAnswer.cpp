/*
 * Checks NotchAnswer::matches, which says whether the prompt a row holds is still the one on the
 * screen. Saved agent screens are parsed with ApprovalPrompt into a Shown, and askedFrom turns a
 * Shown into the row's Prompt, so both sides of a pair can come from one screen. The data function
 * pairs equal, swapped and altered prompts.
 */
#include "OrloShell/Attention/NotchAnswer.h"

#include "OrloCore/Agents/ApprovalPrompt.h"

#include <QFile>
#include <QTest>

using namespace orlo;
using Prompt = NotchActivityItem::Prompt;
using Shown = WorkspaceController::ShownPrompt;

namespace {

// The prompt a screen of Tests/Data/Agents shows, as the panel reads it.
Shown screen(const QString& name, ApprovalPrompt::Kind kind)
{
    QFile file(QStringLiteral(ORLO_TEST_DATA_DIR "/Agents/") + name);
    // qFatal ends the run here; an empty text would only show up later as a prompt without
    // options.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing %s", qPrintable(name));
    const QString text = QString::fromUtf8(file.readAll());
    return Shown{kind, ApprovalPrompt::question(text), ApprovalPrompt::options(text)};
}

// The row's answers for a shown prompt, as the environment builds them.
Prompt askedFrom(const Shown& shown, bool question)
{
    Prompt prompt{question, shown.question, {}};
    for (const ApprovalPrompt::Option& option : shown.options) {
        // An escape option is left out, so a row may hold fewer answers than the screen has
        // options and must still match it.
        if (option.role(shown.kind) != ApprovalPrompt::Option::Role::escape)
            prompt.answers.append({option.key, option.shortLabel(shown.kind), false, option.isDeny(shown.kind), false});
    }
    return prompt;
}

} // namespace

// QTest carries both types through its data columns as QVariant values, which needs them declared
// at global scope.
Q_DECLARE_METATYPE(orlo::NotchActivityItem::Prompt)
Q_DECLARE_METATYPE(orlo::WorkspaceController::ShownPrompt)

class NotchAnswerTest : public QObject {
    Q_OBJECT

private slots:
    // A key is typed only while the screen shows the prompt the row showed.
    void sameOnScreen_data()
    {
        QTest::addColumn<Prompt>("asked");
        QTest::addColumn<Shown>("shown");
        QTest::addColumn<bool>("matches");
        const Shown edit = screen(QStringLiteral("claude-edit-approval.txt"), ApprovalPrompt::Kind::approval);
        const Shown database = screen(QStringLiteral("claude-question.txt"), ApprovalPrompt::Kind::question);
        const Shown codex = screen(QStringLiteral("codex-approval.txt"), ApprovalPrompt::Kind::approval);
        // Without options a prompt would have no answers to compare. A failed check returns before
        // the first row is added.
        QVERIFY(!edit.options.isEmpty() && !database.options.isEmpty() && !codex.options.isEmpty());

        QTest::newRow("the same approval") << askedFrom(edit, false) << edit << true;
        QTest::newRow("another approval came up") << askedFrom(edit, false) << codex << false;
        QTest::newRow("a question replaced the approval") << askedFrom(edit, false) << database << false;
        QTest::newRow("the same question") << askedFrom(database, true) << database << true;
        // Each answer gets only its key and label here, and that has to be enough for a match.
        Prompt fromTranscript{true, database.question, {}};
        fromTranscript.answers = {{"1", "SQLite"}, {"2", "PostgreSQL"}};
        QTest::newRow("the question as the transcript numbers it") << fromTranscript << database << true;
        Prompt otherQuestion = askedFrom(database, true);
        otherQuestion.text = QStringLiteral("Which queue should the service use?");
        QTest::newRow("another question with the same options") << otherQuestion << database << false;
        Prompt moreOptions = fromTranscript;
        // The two known answers stay, so the one unknown key is what has to turn the match down.
        moreOptions.answers.append(NotchActivityItem::Answer{"9", "Redis"});
        QTest::newRow("an option the screen does not offer") << moreOptions << database << false;
    }
    void sameOnScreen()
    {
        QFETCH(Prompt, asked);
        QFETCH(Shown, shown);
        QFETCH(bool, matches);
        QCOMPARE(NotchAnswer::matches(asked, shown), matches);
    }
};

QTEST_GUILESS_MAIN(NotchAnswerTest)
#include "tst_NotchAnswer.moc"
