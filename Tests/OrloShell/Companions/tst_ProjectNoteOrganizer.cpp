// The note organizer: what it accepts as a proposal, what it says when there
// is none, and that its private folder is gone afterwards, with a script in
// place of the agent.

#include "OrloShell/Companions/ProjectNoteOrganizer.h"
#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

// Runs are synchronous here: organizer.run() returns the finished result, so the checks on folders
// can follow it directly. Each slot whose name ends in _data fills the table for the slot of the
// same name without that ending.
class ProjectNoteOrganizerTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a whole agent message with whether parse() takes it. The accepted forms are a
    // bare object and an object between fence lines that stand on their own.
    void parse_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("accepted");

        // The extra key is in every row built from this object. As the first two of those rows are
        // accepted, the key cannot be why the others are refused.
        const QString object = QStringLiteral(R"({"title":"T","tags":[],"markdown":"M","extra":1})");
        QTest::newRow("bare object, other keys ignored") << object << true;
        // The line breaks around the fence belong to the case: white space outside it does not
        // spoil the answer, while the prose three rows down does.
        QTest::newRow("fenced with a language tag") << "\n```json\n" + object + "\n```\n" << true;
        QTest::newRow("fence on one line") << "```" + object + "```" << false;
        QTest::newRow("unclosed fence") << "```json\n" + object << false;
        QTest::newRow("prose before the object") << "Here it is: " + object << false;
        // Two spaces are not an empty string, so this row fails only if the title is judged
        // without its white space.
        QTest::newRow("blank title") << R"({"title":"  ","tags":[],"markdown":"M"})" << false;
        // In the raw string the \n pairs are JSON escapes, which decode to two real line breaks:
        // text that is not empty but blank.
        QTest::newRow("Markdown of line breaks") << R"({"title":"T","tags":[],"markdown":"\n\n"})" << false;
        // An empty tag list is fine, as the first row shows; leaving the key out is not.
        QTest::newRow("no tags key") << R"({"title":"T","markdown":"M"})" << false;
        QTest::newRow("a tag that is no string") << R"({"title":"T","tags":[1],"markdown":"M"})" << false;
        QTest::newRow("an array") << "[" + object + "]" << false;
    }

    void parse()
    {
        QFETCH(QString, message);
        QFETCH(bool, accepted);
        // Only acceptance is compared here. That the fields land in the right places is checked by
        // realClaudeCode(), which compares a whole proposal.
        QCOMPARE(ProjectNoteOrganizer::parse(message).has_value(), accepted);
    }

    void promptCarriesTheDraftAsGiven()
    {
        // The title is two spaces and must arrive untrimmed: one space after the colon plus these
        // two make the three expected before the line break below. The two tags come out joined as
        // "a, b".
        const QString prompt = ProjectNoteOrganizer::prompt(
            QStringLiteral("Orlo"), ProjectNoteDraft{QStringLiteral("  "), {QStringLiteral("a"), QStringLiteral("b")},
                                                     QStringLiteral("body"), QStringLiteral("session")});
        QVERIFY(prompt.startsWith(QStringLiteral("Organize the following draft as concise, durable project knowledge "
                                                 "for Orlo.\nReturn exactly one JSON object")));
        QVERIFY(prompt.endsWith(QStringLiteral("\n\nCurrent title:   \nCurrent tags: a, b\n\nDRAFT:\nbody")));
        // The draft's last field stays out of the prompt. The check searches the whole text, so
        // the prompt's fixed wording may not contain this word either.
        QVERIFY(!prompt.contains(QStringLiteral("session")));
    }

    // What a run comes to for each way the agent can end, and its private
    // folder is removed every time.
    void run_data()
    {
        // The body is shell text that ends the script in run(). The message column counts only
        // where ready is false.
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("message");

        // The JSON is printf's format string, so a row's text must have no percent sign or
        // backslash that printf would act on.
        QTest::newRow("proposal") << R"(printf '{"title":"T","tags":["x"],"markdown":"M"}')" << true << "";
        // The output alone would be accepted, so the exit status decides. Nothing is on standard
        // error, which leaves the fixed text as the message.
        QTest::newRow("proposal but failed exit") << R"(printf '{"title":"T","tags":[],"markdown":"M"}'; exit 3)"
                                                  << false << ProjectNoteOrganizer::unusable;
        // The first line on standard error is only spaces and is passed over; the first line with
        // words becomes the message.
        QTest::newRow("reason on standard error") << R"(echo '   ' >&2; echo 'Rate limited' >&2; exit 1)" << false
                                                  << "Rate limited";
        QTest::newRow("unusable answer") << "echo 'I could not do that.'" << false << ProjectNoteOrganizer::unusable;
    }

    void run()
    {
        QFETCH(QString, body);
        QFETCH(bool, ready);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("agent.sh"));
        // The script notes its working folder first, for the checks after the run. It then reads
        // standard input to the end, so it does not exit while the prompt is still being written
        // to it.
        writeFile(script, ("#!/bin/sh\npwd > " + dir.filePath(QStringLiteral("cwd")) + "\ncat >/dev/null\n" + body + "\n")
                              .toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ProjectNoteOrganizer organizer;
        // With both parts replaced, no installed agent is looked up and the private folder is made
        // below dir, where the checks can find it.
        organizer.service.locate = [script](const AgentDescriptor&) { return std::optional(script); };
        organizer.temporaryDirectory = [&dir] { return dir.path(); };

        const ProjectNoteOrganizerResult result =
            organizer.run(QStringLiteral("Orlo"), ProjectNoteDraft{{}, {}, QStringLiteral("text"), std::nullopt},
                          UtilityAgentPolicy::Choice{AgentID::claudeCode, std::nullopt}, std::nullopt);
        // A ready row checks only the kind of result; a failed one compares the whole value, its
        // message included.
        if (ready)
            QVERIFY(std::holds_alternative<ProjectNoteProposal>(result.value));
        else
            QCOMPARE(result, (ProjectNoteOrganizerResult{ProjectNoteOrganizerResult::Failed{message}}));

        // The prefix is checked first: it proves that the script ran in a folder below
        // orlo-note-organizer, so the missing path after it means removed and not never made. The
        // parent folder stays for later runs.
        const QString workspace = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("cwd")))).trimmed();
        QVERIFY(workspace.startsWith(dir.filePath(QStringLiteral("orlo-note-organizer/"))));
        QVERIFY(!QFileInfo::exists(workspace));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("orlo-note-organizer"))).isDir());
    }

    // What Claude Code keeps for the run's private folder in its
    // configuration goes with the run when it holds nothing.
    void runRecordInTheAgentsConfiguration_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<bool>("kept");
        QTest::newRow("an empty memory folder") << "mkdir -p \"$d/memory\"" << false;
        QTest::newRow("a memory holding a file") << "mkdir -p \"$d/memory\"; echo x > \"$d/memory/MEMORY.md\"" << true;
        // The link's target is an empty folder. Code that looked through the link would take the
        // memory for empty and remove the record.
        QTest::newRow("a memory that is a link") << "mkdir -p \"$d\" \"$CLAUDE_CONFIG_DIR/../outside\"; ln -s \"$CLAUDE_CONFIG_DIR/../outside\" \"$d/memory\""
                                                 << true;
    }

    void runRecordInTheAgentsConfiguration()
    {
        QFETCH(QString, make);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config"));
        // Another project's folder, empty as well: being empty must not be enough for removal.
        QVERIFY(QDir().mkpath(config + QStringLiteral("/projects/-other")));
        const QString script = dir.filePath(QStringLiteral("agent.sh"));
        // The script builds the record's name from its working folder by turning each slash, dot
        // and underscore into a hyphen, so /tmp/a_b/x.y gives -tmp-a-b-x-y. The organizer has to
        // arrive at the same name to find the folder.
        writeFile(script, ("#!/bin/sh\ncat >/dev/null\nd=\"$CLAUDE_CONFIG_DIR/projects/$(pwd | tr '/._' '---')\"\n" + make
                           + "\necho \"$d\" > " + dir.filePath(QStringLiteral("record")) + "\nprintf '{\"title\":\"T\",\"tags\":[],\"markdown\":\"M\"}'\n")
                              .toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ProjectNoteOrganizer organizer;
        organizer.service.locate = [script](const AgentDescriptor&) { return std::optional(script); };
        organizer.temporaryDirectory = [&dir] { return dir.path(); };
        const ProjectNoteOrganizerResult result =
            organizer.run(QStringLiteral("Orlo"), ProjectNoteDraft{{}, {}, QStringLiteral("text"), std::nullopt},
                          UtilityAgentPolicy::Choice{AgentID::claudeCode, config}, std::nullopt);
        // Every row answers with a good proposal, so a record that has to stay does not turn the
        // run into a failure.
        QVERIFY(std::holds_alternative<ProjectNoteProposal>(result.value));
        const QString record = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("record")))).trimmed();
        // The path can start with config only if the chosen folder reached the script as
        // CLAUDE_CONFIG_DIR.
        QVERIFY2(record.startsWith(config + QStringLiteral("/projects/-")), qPrintable(record));
        QCOMPARE(QFileInfo::exists(record), kept);
        QVERIFY(QFileInfo(config + QStringLiteral("/projects/-other")).isDir());
        if (make.contains(QStringLiteral("ln -s")))
            QVERIFY(QFileInfo(dir.filePath(QStringLiteral("outside"))).isDir());
    }

    // The real Claude Code against the model stand-in, in the default folder:
    // the user's private temporary folder, never the shared /tmp.
    void realClaudeCode_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a proposal") << "proposal";
        QTest::newRow("prose") << "prose";
        QTest::newRow("the service refuses") << "error";
    }

    void realClaudeCode()
    {
        QFETCH(QString, kind);
        // A machine without Claude Code fails here; the test is not skipped.
        QVERIFY2(!AgentHome::program(AgentID::claudeCode).isEmpty(), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        ModelApiStandIn model;
        QVERIFY(model.listen());
        AgentHome home(AgentID::claudeCode, model.baseUrl());
        QVERIFY(home.isValid());
        if (kind == QLatin1String("proposal"))
            model.setFallback(Reply::message(QStringLiteral(R"({"title":"Release steps","tags":["release"],"markdown":"Run make."})")));
        else if (kind == QLatin1String("prose"))
            model.setFallback(Reply::message(QStringLiteral("Here is a note about releases.")));
        else
            model.replyToEverything(Reply::error(400, QStringLiteral("This request is refused.")));

        // temporaryDirectory is left as it is, unlike in run(), so the default is under test.
        // Pointing XDG_RUNTIME_DIR at a fresh folder lets the end of the test look at what the run
        // left there.
        QTemporaryDir runtime;
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ProjectNoteOrganizer organizer;
        organizer.service.locate = [](const AgentDescriptor&) { return std::optional(AgentHome::program(AgentID::claudeCode)); };
        const QMap<QString, QString> environment = home.environment();
        organizer.service.environment = [environment] { return environment; };
        const ProjectNoteOrganizerResult result =
            organizer.run(QStringLiteral("Orlo"), ProjectNoteDraft{{}, {}, QStringLiteral("make release"), std::nullopt},
                          UtilityAgentPolicy::Choice{AgentID::claudeCode, home.configDir()}, std::nullopt);
        // This stands before the checks because a failing QVERIFY or QCOMPARE returns from the
        // slot at once and would skip it.
        qputenv("XDG_RUNTIME_DIR", savedRuntime);

        if (kind == QLatin1String("proposal")) {
            QCOMPARE(result, (ProjectNoteOrganizerResult{ProjectNoteProposal{"Release steps", {"release"}, "Run make."}}));
            QVERIFY(model.waitForRequest([](const ModelApiStandIn::Request& r) {
                return r.lastUserText().contains(QStringLiteral("DRAFT:\nmake release"));
            }, 1000));
        } else {
            // For the refused request only the kind of result is checked, as no fixed text of the
            // organizer is expected there.
            QVERIFY(std::holds_alternative<ProjectNoteOrganizerResult::Failed>(result.value));
            if (kind == QLatin1String("prose"))
                QCOMPARE(result, (ProjectNoteOrganizerResult{ProjectNoteOrganizerResult::Failed{ProjectNoteOrganizer::unusable}}));
        }
        // Nothing of the run is left in the agent's configuration.
        const QStringList records = QDir(home.configDir() + QStringLiteral("/projects")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // A record is named after the working folder, and the hyphens in orlo-note-organizer
        // survive that naming, so a leftover would contain it.
        QVERIFY2(std::none_of(records.begin(), records.end(),
                              [](const QString& name) { return name.contains(QStringLiteral("orlo-note-organizer")); }),
                 qPrintable(records.join(QLatin1Char(' '))));
        const QString purpose = runtime.filePath(QStringLiteral("orlo/orlo-note-organizer"));
        QVERIFY(QFileInfo(purpose).isDir());
        // The mask keeps three permission bits, and comparing with an empty set asks that each of
        // them be clear.
        QCOMPARE(QFileInfo(purpose).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFileDevice::Permissions());
        QCOMPARE(QDir(purpose).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
};

// The class has Q_OBJECT in a .cpp file, so the .moc file has to be included after it.
QTEST_MAIN(ProjectNoteOrganizerTest)
#include "tst_ProjectNoteOrganizer.moc"
