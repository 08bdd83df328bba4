/*
 * Checks how ApprovalPrompt reads a numbered menu off the plain text of a terminal screen. The
 * small tests feed it single lines, lists of lines or labels, and the screen tests feed it
 * recorded text files and compare the kind, the question, the options and the short labels that
 * come out. The kind depends on the agent's signalMap as well as on the text, while the question
 * and the options are read from the text alone. The kind then goes back in when an option's role
 * or short label is asked for, as one label can mean different things in an approval and in a
 * question.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/ApprovalPrompt.h"

#include <QFile>
#include <QTest>

using namespace orlo;
using ApprovalPrompt::Kind;
using ApprovalPrompt::Option;
using Role = ApprovalPrompt::Option::Role;

// Column values travel through Qt's meta-type system, which is how addColumn stores them and
// QFETCH takes them out again. The macro specialises a template, so these lines have to stay at
// global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(std::optional<Kind>)
Q_DECLARE_METATYPE(std::optional<Option>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Option)
Q_DECLARE_METATYPE(QList<Option>)
Q_DECLARE_METATYPE(AgentID)
Q_DECLARE_METATYPE(Role)
Q_DECLARE_METATYPE(Kind)

namespace {

// Decodes as UTF-8 because the recordings hold signs such as the selection marker and rules that
// the parser looks for. The whole run of final line feeds goes, so "a\n\n" becomes "a"; a caller
// that appends more text has to add its own line feed first.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString(); // the callers fail on an empty screen
    QString text = QString::fromUtf8(file.readAll());
    // The screen reader joins rows without a final line feed.
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// The directory macro must expand to a string literal, since it is joined with the literal beside
// it at compile time.
QString testData(const QString& name)
{
    return readText(QStringLiteral(ORLO_TEST_DATA_DIR "/Agents/") + name);
}

QString recordedScreen(const QString& name)
{
    return readText(QStringLiteral(ORLO_FIXTURES_DIR "/transcripts/claude/marot__spotter/test/fixtures/transcripts/") + name);
}

// The key is text and not a number, so an option read from "01. Go" equals opt("01", "Go") and not
// opt("1", "Go").
Option opt(const QString& key, const QString& label, bool selected = false)
{
    return Option{key, label, selected};
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once per row; a slot with no such
// partner runs once.
class ApprovalPromptTest : public QObject {
    Q_OBJECT

private slots:
    void recordedMenus_data()
    {
        // Rows must give their values in the order and with the types of these columns. A bare
        // string literal is turned into a QString, but the optional columns need the optional
        // spelled out, as the stored type has to match the column's own.
        QTest::addColumn<QString>("file");
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<std::optional<Kind>>("kind");
        QTest::addColumn<std::optional<QString>>("question");
        QTest::addColumn<QList<Option>>("options");
        QTest::addColumn<QStringList>("shortLabels");

        // The three short labels come about in three ways. "Yes" is an allow-once answer and gets
        // fixed text, the second label keeps what follows "allow" behind "Always · ", and the
        // third starts with "No" and a comma, so it becomes "Deny" whatever comes after.
        QTest::newRow("claude edit") << "claude-edit-approval.txt" << AgentID::claudeCode << std::optional(Kind::approval)
                                     << std::optional<QString>("Do you want to make this edit to README.md?")
                                     << QList<Option>{opt("1", "Yes", true),
                                                      opt("2", "Yes, allow all edits during this session (shift+tab)"),
                                                      opt("3", "No, and tell Claude what to do differently (esc)")}
                                     << QStringList{"Allow once", "Always · all edits during this session (shift+tab)", "Deny"};
        // "Type something." is shortened to fixed text, while "Chat about this" has a role of its
        // own and still keeps its label.
        QTest::newRow("claude question") << "claude-question.txt" << AgentID::claudeCode << std::optional(Kind::question)
                                         << std::optional<QString>("Which database should the service use?")
                                         << QList<Option>{opt("1", "SQLite", true), opt("2", "PostgreSQL"),
                                                          opt("3", "Type something."), opt("4", "Chat about this")}
                                         << QStringList{"SQLite", "PostgreSQL", "Type…", "Chat about this"};
        // Here the marker is "don't ask again for", and the word "for" goes with it: "this
        // command" is what remains to be shown.
        QTest::newRow("codex command") << "codex-approval.txt" << AgentID::codex << std::optional(Kind::approval)
                                       << std::optional<QString>("Would you like to run the following command?")
                                       << QList<Option>{opt("1", "Yes, proceed", true),
                                                        opt("2", "Yes, and don't ask again for this command"),
                                                        opt("3", "No, and tell Codex what to do differently")}
                                       << QStringList{"Allow once", "Always · this command", "Deny"};
        // Codex has no question patterns, so a question menu is never read on it.
        QTest::newRow("question on codex") << "claude-question.txt" << AgentID::codex << std::optional<Kind>()
                                           << std::optional<QString>("Which database should the service use?")
                                           << QList<Option>{opt("1", "SQLite", true), opt("2", "PostgreSQL"),
                                                            opt("3", "Type something."), opt("4", "Chat about this")}
                                           << QStringList{"SQLite", "PostgreSQL", "Type…", "Chat about this"};
    }
    // Compares the whole chain on one recording. Question and options are checked even when the
    // row expects no kind, which is what the last row shows: the same screen that is a question
    // for one agent has no kind for the other, yet its text still reads the same.
    void recordedMenus()
    {
        QFETCH(QString, file);
        QFETCH(AgentID, agent);
        QFETCH(std::optional<Kind>, kind);
        QFETCH(std::optional<QString>, question);
        QFETCH(QList<Option>, options);
        QFETCH(QStringList, shortLabels);

        const QString screen = testData(file);
        // An unreadable file arrives here as an empty screen, so the failure message names the
        // file.
        QVERIFY2(!screen.isEmpty(), qPrintable(file));
        QCOMPARE(ApprovalPrompt::kind(screen, AgentRegistry::descriptor(agent).signalMap), kind);
        QCOMPARE(ApprovalPrompt::question(screen), question);
        const QList<Option> read = ApprovalPrompt::options(screen);
        QCOMPARE(read, options);
        QStringList labels;
        // The short label needs a kind even in the row that has none, so that row is read as an
        // approval. Its labels hold neither a "Yes" nor a "Cancel", and so come out as they do for
        // the question.
        for (const Option& option : read)
            labels << option.shortLabel(kind.value_or(Kind::approval));
        QCOMPARE(labels, shortLabels);
    }

    // Screens the pinned agents drew in an Orlo terminal (Tests/Data/Recorded/screens).
    void agentScreens_data()
    {
        // "labels" holds the options read, "shortLabels" the answers offered for them, which can
        // be fewer, and "selected" the zero-based position of the cursor, with -1 for a screen
        // without a menu.
        QTest::addColumn<QString>("file");
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<std::optional<Kind>>("kind");
        QTest::addColumn<std::optional<QString>>("question");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("shortLabels");
        QTest::addColumn<int>("selected");

        const auto claude = AgentID::claudeCode;
        // In the second option the path stays whole because the text kept after "allow" begins
        // with "access to" and not with a slash. In the third the mode's name replaces the whole
        // label, so the explanation after the dot is dropped as well.
        QTest::newRow("claude bash") << "claude-code/bash-approval.txt" << claude << std::optional(Kind::approval)
                                     << std::optional<QString>("Do you want to proceed?")
                                     << QStringList{"Yes", "Yes, and always allow access to /tmp/OrloShell_tst_ClaudeCodeEndToEnd-HkiNsB/project from this project",
                                                    "Yes, and switch to auto mode · auto mode handles these prompts for you", "No"}
                                     << QStringList{"Allow once", "Always · access to /tmp/OrloShell_tst_ClaudeCodeEndToEnd-HkiNsB/project from this project",
                                                    "Auto mode", "Deny"}
                                     << 0;
        // The label speaks of accepting edits and, in its brackets, of "auto-approve". It has to
        // come out as "Accept edits" and not as the auto mode, and without the key hint at its
        // end.
        QTest::newRow("claude write") << "claude-code/write-approval.txt" << claude << std::optional(Kind::approval)
                                      << std::optional<QString>("Do you want to create notes.md?")
                                      << QStringList{"Yes",
                                                     "Yes, and switch to accept edits (auto-approve file edits and common file commands) for this session (shift+tab)",
                                                     "No"}
                                      << QStringList{"Allow once", "Accept edits", "Deny"} << 0;
        QTest::newRow("claude edit") << "claude-code/edit-approval.txt" << claude << std::optional(Kind::approval)
                                     << std::optional<QString>("Do you want to make this edit to notes.md?")
                                     << QStringList{"Yes",
                                                    "Yes, and switch to accept edits (auto-approve file edits and common file commands) for this session (shift+tab)",
                                                    "No"}
                                     << QStringList{"Allow once", "Accept edits", "Deny"} << 0;
        // The free-text answer is worded "Type something else" here and "Type something." in the
        // older-style menu of recordedMenus; both have to give "Type…".
        QTest::newRow("claude one question") << "claude-code/question-single.txt" << claude << std::optional(Kind::question)
                                             << std::optional<QString>("Which database should the service use?")
                                             << QStringList{"SQLite", "PostgreSQL", "Type something else"}
                                             << QStringList{"SQLite", "PostgreSQL", "Type…"} << 0;
        QTest::newRow("claude first of two questions") << "claude-code/question-tabs.txt" << claude << std::optional(Kind::question)
                                                       << std::optional<QString>("Which test runner should the project use?")
                                                       << QStringList{"Catch2", "GoogleTest", "Type something else"}
                                                       << QStringList{"Catch2", "GoogleTest", "Type…"} << 0;
        // Several answers: the check boxes are the menu's, not the answers'.
        QTest::newRow("claude several answers") << "claude-code/question-multiple.txt" << claude << std::optional(Kind::question)
                                                << std::optional<QString>("Which checks should run on every commit?")
                                                << QStringList{"Lint", "Unit tests", "Benchmarks", "Type something else"}
                                                << QStringList{"Lint", "Unit tests", "Benchmarks", "Type…"} << 0;
        // Expects the same values as the unticked screen above. A tick is neither part of the
        // label nor a selection: the cursor is still on the first option, so "selected" stays 0.
        QTest::newRow("claude several answers ticked") << "claude-code/question-multiple-checked.txt" << claude
                                                       << std::optional(Kind::question)
                                                       << std::optional<QString>("Which checks should run on every commit?")
                                                       << QStringList{"Lint", "Unit tests", "Benchmarks", "Type something else"}
                                                       << QStringList{"Lint", "Unit tests", "Benchmarks", "Type…"} << 0;
        // The review of the answers asks nothing new: its summary lines are not a question.
        QTest::newRow("claude review") << "claude-code/question-review.txt" << claude << std::optional(Kind::question)
                                       << std::optional<QString>() << QStringList{"Submit answers", "Cancel"}
                                       << QStringList{"Submit answers", "Cancel"} << 0;
        // The key hint "(y)" is not part of the answer, and the command is not the question.
        QTest::newRow("codex command") << "codex/command-approval.txt" << AgentID::codex << std::optional(Kind::approval)
                                       << std::optional<QString>("Would you like to run the following command?")
                                       << QStringList{"Yes, proceed", "Yes, and don't ask again for commands that start with `touch approved.txt`",
                                                      "No, and tell Codex what to do differently (esc)"}
                                       << QStringList{"Allow once", "Always · commands that start with `touch approved.txt`", "Deny"} << 0;
        // Codex asks before a tool of Orlo's server runs: an approval, its
        // options a table whose second column describes them. In a narrow
        // panel the question wraps, and it reads whole.
        QTest::newRow("codex tool of an MCP server") << "codex/mcp-tool-approval.txt" << AgentID::codex
                                                     << std::optional(Kind::approval)
                                                     << std::optional<QString>("Allow the orlo-panels MCP server to run tool \"panel_list\"?")
                                                     << QStringList{"Allow", "Allow for this session", "Always allow", "Cancel"}
                                                     << QStringList{"Allow once", "Always \u00B7 for this session", "Always allow", "Deny"}
                                                     << 0;
        // Claude Code's menu scrolled in a short pane, its "No" out of sight:
        // the options shown read, and no answer is offered away from it.
        QTest::newRow("claude scrolled") << "claude-code/bash-approval-scrolled.txt" << claude << std::optional(Kind::approval)
                                         << std::optional<QString>("Do you want to proceed?")
                                         << QStringList{"Yes", "Yes, and always allow access to /tmp/OrloShell_tst_ClaudeCodeEndToEnd-XeaoLB/project from this project"}
                                         << QStringList{} << 0;
        // The same menu at two greater widths must read exactly as in the row for the narrow
        // panel, so neither the wrapping of the question nor the spacing of the table may leak
        // into the result. The path doubles as the row's name.
        for (const char* wide : {"codex/mcp-tool-approval-120.txt", "codex/mcp-tool-approval-200.txt"})
            QTest::newRow(wide) << wide << AgentID::codex << std::optional(Kind::approval)
                                << std::optional<QString>("Allow the orlo-panels MCP server to run tool \"panel_list\"?")
                                << QStringList{"Allow", "Allow for this session", "Always allow", "Cancel"}
                                << QStringList{"Allow once", "Always \u00B7 for this session", "Always allow", "Deny"} << 0;
        // Codex's offer at start to move to a newer model.
        QTest::newRow("codex newer model") << "codex/model-offer.txt" << AgentID::codex << std::optional(Kind::question)
                                           << std::optional<QString>(
                                                  "Our latest Sol is more intelligent and more efficient so your usage limits go further. "
                                                  "This model is a great daily driver for complex tasks, especially coding.")
                                           << QStringList{"Try new model", "Use existing model"}
                                           << QStringList{"Try new model", "Use existing model"} << 0;
        // Error screens, and an answer that merely talks about an error, must not be taken for a
        // menu. The values after the kind are fillers: they are not compared, but the test fetches
        // every column before it looks at the kind, so they have to be there.
        for (const char* file : {"claude-code/rate-limit-retrying.txt", "claude-code/sign-in-retrying.txt", "claude-code/sign-in-failed.txt",
                                 "claude-code/server-error-retrying.txt", "claude-code/server-error.txt", "claude-code/bad-request.txt",
                                 "claude-code/connection-dropped.txt", "claude-code/answer-about-an-error.txt"})
            QTest::newRow(file) << file << claude << std::optional<Kind>() << std::optional<QString>() << QStringList() << QStringList() << -1;
        // The same check with the signalMap of the other agent, whose patterns are matched on
        // their own and so need their own recordings.
        for (const char* file : {"codex/rate-limit.txt", "codex/sign-in-retrying.txt", "codex/sign-in-failed.txt", "codex/server-error.txt",
                                 "codex/service-unavailable.txt", "codex/bad-request.txt", "codex/connection-dropped.txt",
                                 "codex/answer-about-an-error.txt"})
            QTest::newRow(file) << file << AgentID::codex << std::optional<Kind>() << std::optional<QString>() << QStringList() << QStringList()
                                << -1;
    }
    // Reads the screen, then compares in two passes: the options as drawn, with their cursor, and
    // the answers offered for them. The difference matters for the scrolled menu, where two
    // options are read and none is offered.
    void agentScreens()
    {
        QFETCH(QString, file);
        QFETCH(AgentID, agent);
        QFETCH(std::optional<Kind>, kind);
        QFETCH(std::optional<QString>, question);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, shortLabels);
        QFETCH(int, selected);

        const QString screen = readText(QStringLiteral(ORLO_FIXTURES_DIR "/screens/") + file);
        QCOMPARE(ApprovalPrompt::kind(screen, AgentRegistry::descriptor(agent).signalMap), kind);
        // A row without a kind ends here. Below this line the kind is known to be set, which the
        // two uses of *kind rely on.
        if (!kind)
            return;
        QCOMPARE(ApprovalPrompt::question(screen), question);
        const QList<Option> options = ApprovalPrompt::options(screen);
        QStringList read;
        QStringList chips;
        int cursor = -1;
        // Goes by index because the position is needed twice, for the cursor and for the expected
        // key. The cursor stays at -1 if no option is marked as selected.
        for (qsizetype i = 0; i < options.size(); ++i) {
            read << options[i].label;
            if (options[i].isSelected)
                cursor = int(i);
            // Keys must count up from 1 without a gap, so the option at index 2 has the key "3". A
            // recording scrolled past its first option would not fit this test.
            QCOMPARE(options[i].key, QString::number(i + 1));
        }
        // Uses the list that answers returns and not the options themselves, since answers may
        // hold some or all of them back: without a deny option in sight it returns nothing.
        for (const Option& offered : ApprovalPrompt::answers(options, *kind))
            chips << offered.shortLabel(*kind);
        QCOMPARE(read, labels);
        QCOMPARE(chips, shortLabels);
        QCOMPARE(cursor, selected);
    }

    // Options drawn as a table lose their second column only when it is one:
    // every option has it, starting in the same column.
    void descriptionColumn_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("labels");
        // Counted from zero, both descriptions start in column 14: "Allow" begins at 5 and has
        // four blanks after its five letters, "Cancel" begins at 5 and has three after its six.
        // The shared column is what makes this a table, so both are cut.
        QTest::newRow("table") << "\u203A 1. Allow    Run it\n  2. Cancel   Stop" << QStringList{"Allow", "Cancel"};
        // The double blank is followed by text in column 12 on the first line and in column 9 on
        // the second. No column is shared, so the blanks belong to the labels and must stay.
        QTest::newRow("columns not aligned") << "1. Run `ls  -la`\n2. Skip  it" << QStringList{"Run `ls  -la`", "Skip  it"};
        // The second option has no gap at all, so there is no second column to cut, however wide
        // the gap in the first.
        QTest::newRow("one option with a gap") << "1. Run  it\n2. Skip" << QStringList{"Run  it", "Skip"};
        // One line cannot show that a column is shared, so even four blanks in a row are kept.
        QTest::newRow("single option") << "1. Run    it" << QStringList{"Run    it"};
        // An option too long for the column has its description two blanks
        // after it; the others still share the column.
        QTest::newRow("one label past the column")
            << "\u203A 1. Allow                 Run the tool\n  2. Allow for this session  Run it and remember\n"
               "  3. Always allow          Run it always\n  4. Cancel                Cancel this call"
            << QStringList{"Allow", "Allow for this session", "Always allow", "Cancel"};
        // Contrast with the row above. There the column is 27, and "Allow for this session" fills
        // its line right up to it, so its description may start at 29. Here the first two
        // descriptions start in column 12 and "Later" ends at 7: its text would have fitted there
        // but starts at 15, so this is no table and all three labels stay whole.
        QTest::newRow("a later description with room before it") << "1. Allow    Run\n2. Deny     Stop\n3. Later       Wait"
                                                                  << QStringList{"Allow    Run", "Deny     Stop", "Later       Wait"};
    }
    void descriptionColumn()
    {
        QFETCH(QString, screen);
        QFETCH(QStringList, labels);
        QStringList read;
        for (const Option& option : ApprovalPrompt::options(screen))
            read << option.label;
        QCOMPARE(read, labels);
    }

    void realScreenWithoutMenu()
    {
        // A recorded Claude Code session: the agent's own numbered list is on
        // screen, but no menu.
        const QString screen = recordedScreen(QStringLiteral("subagent.terminal.stripped.txt"));
        // Without this check a file that could not be read would have no list on screen, and the
        // next comparison would prove nothing.
        QVERIFY(!screen.isEmpty());
        // Numbered lines by themselves do not make a menu. The kind comes from the agent's
        // patterns, so a list in the agent's own answer must give no kind.
        QCOMPARE(ApprovalPrompt::kind(screen, AgentRegistry::claudeCode().signalMap), std::optional<Kind>());

        // A menu drawn below that text supersedes the list above it.
        const QString menu = testData(QStringLiteral("claude-edit-approval.txt"));
        QVERIFY(!menu.isEmpty());
        // The line feed is needed because readText removed the final ones; without it the first
        // line of the menu would be joined to the last line of the session.
        const QString withMenu = screen + QLatin1Char('\n') + menu;
        QCOMPARE(ApprovalPrompt::kind(withMenu, AgentRegistry::claudeCode().signalMap), std::optional(Kind::approval));
        // Three and not more: the options come from the last run of numbers on the screen, so the
        // entries of the agent's own list above must not be mixed in.
        QCOMPARE(ApprovalPrompt::options(withMenu).size(), 3);
        QCOMPARE(ApprovalPrompt::options(withMenu).first(), opt("1", "Yes", true));
        QCOMPARE(ApprovalPrompt::question(withMenu), std::optional<QString>("Do you want to make this edit to README.md?"));
    }

    void bothPatternsReadAsApproval()
    {
        const QString menu = testData(QStringLiteral("claude-edit-approval.txt"));
        QVERIFY(!menu.isEmpty());
        // Puts wording of a question menu below an approval menu, so that both are on one screen.
        // The approval has to win, though the question's words stand lower.
        const QString screen = menu + QStringLiteral("\nEnter to select · Chat about this");
        QCOMPARE(ApprovalPrompt::kind(screen, AgentRegistry::claudeCode().signalMap), std::optional(Kind::approval));
    }

    void optionLines_data()
    {
        // Rows for one line on its own: blanks, at most one selection marker and one scroll arrow,
        // a number, a dot and a label that is not empty. The value none means that the line is not
        // an option at all.
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<Option>>("expected");
        const auto none = std::optional<Option>();
        QTest::newRow("selected") << "❯ 1. Yes" << std::optional(opt("1", "Yes", true));
        QTest::newRow("indented") << "  2. Yes, allow all edits" << std::optional(opt("2", "Yes, allow all edits"));
        // The blank after the dot is optional, whereas a blank before the dot, as in a row below,
        // spoils the line.
        QTest::newRow("no blank after dot") << "3.No" << std::optional(opt("3", "No"));
        // A frame sign is not a selection marker, so a line that begins with one is not read as an
        // option.
        QTest::newRow("frame before number") << "│ 1. Yes" << none;
        QTest::newRow("parenthesis") << "1) Yes" << none;
        QTest::newRow("blank before dot") << "1 . Yes" << none;
        // The label is trimmed before it is judged, so nothing after the dot and nothing but
        // blanks after it both give no option.
        QTest::newRow("empty label") << "1." << none;
        QTest::newRow("blank label") << "1.   \t" << none;
        // The text ends where the dot is looked for, so the parser must check the end of the line
        // before it reads on.
        QTest::newRow("line ends at key") << "12" << none;
        QTest::newRow("no number") << "❯ Yes" << none;
        QTest::newRow("marker without blank") << ">2. No" << std::optional(opt("2", "No", true));
        QTest::newRow("star marker") << "  *  10. Later" << std::optional(opt("10", "Later", true));
        QTest::newRow("small triangle") << "▸ 1. Go" << std::optional(opt("1", "Go", true));
        QTest::newRow("single angle") << "› 1. Go" << std::optional(opt("1", "Go", true));
        // One marker may stand before the number; with a second one the line is ordinary text.
        QTest::newRow("two markers") << "> > 1. Go" << none;
        // Tabs and no-break spaces count as blanks in the indent, just as plain spaces do.
        QTest::newRow("tab and no-break space") << "\t\u00a01. Go" << std::optional(opt("1", "Go"));
        QTest::newRow("label trimmed at end") << "1. Go  \t" << std::optional(opt("1", "Go"));
        // The key is kept as drawn. It is not turned into a number here, so its zero survives.
        QTest::newRow("leading zero kept") << "01. Go" << std::optional(opt("01", "Go"));
        // A single line accepts digits beyond ASCII and keeps them as the key. The stricter rule
        // comes later: when lines are gathered into runs, a key like this is passed over.
        QTest::newRow("full-width digit") << "１. Go" << std::optional(opt("１", "Go"));
        QTest::newRow("superscript digit") << "¹. Go" << std::optional(opt("¹", "Go"));
        // The emoji takes two UTF-16 code units, and the label has to keep both.
        QTest::newRow("emoji label") << "1. 👍 fine" << std::optional(opt("1", "👍 fine"));
        // Drawn state around the answer: check boxes and one-key hints.
        QTest::newRow("empty check box") << "  ❯ 1. [ ] Lint" << std::optional(opt("1", "Lint", true));
        // The box is removed from the label, but its tick must not set isSelected: that flag
        // follows the marker before the number.
        QTest::newRow("ticked check box") << "    2. [✔] Unit tests" << std::optional(opt("2", "Unit tests"));
        QTest::newRow("crossed check box") << "3. [x] Docs" << std::optional(opt("3", "Docs"));
        // With the box taken away no label is left, so this is no option, as with "1." alone.
        QTest::newRow("check box alone") << "1. [ ]" << none;
        // Brackets count as a check box only around a state sign such as a blank, a tick or an x,
        // and, as the next row shows, only with a blank after them. Otherwise they are part of the
        // answer.
        QTest::newRow("brackets in the label") << "1. [WIP] Draft" << std::optional(opt("1", "[WIP] Draft"));
        QTest::newRow("box without a blank after it") << "1. [x]Docs" << std::optional(opt("1", "[x]Docs"));
        // A menu scrolled in a short pane marks the options at its edges.
        QTest::newRow("more below") << "\u2193 3. No" << std::optional(opt("3", "No"));
        // The arrow and the selection marker may come in either order, as this row and the next
        // show. The arrow alone does not select: "↓ 3. No" above is read as not selected.
        QTest::newRow("more above, selected") << "\u276F \u2191 2. Yes" << std::optional(opt("2", "Yes", true));
        QTest::newRow("selected, more below") << "\u2193 \u276F 2. Yes" << std::optional(opt("2", "Yes", true));
        QTest::newRow("two arrows") << "\u2193 \u2193 2. Yes" << none;
        // A single letter in brackets after a blank is taken for a key hint and dropped. Longer
        // hints such as "(esc)" stay in the label, and so does a letter with no blank before it.
        QTest::newRow("key hint") << "› 1. Yes, proceed (y)" << std::optional(opt("1", "Yes, proceed", true));
        QTest::newRow("key hint, blanks after it") << "2. Later (p)  " << std::optional(opt("2", "Later"));
        QTest::newRow("longer hint kept") << "3. No, and tell Codex what to do differently (esc)"
                                          << std::optional(opt("3", "No, and tell Codex what to do differently (esc)"));
        QTest::newRow("hint without a blank kept") << "1. Run(y)" << std::optional(opt("1", "Run(y)"));
        // Dropping the hint here would leave no label, so it is kept as the answer. A check box
        // alone is treated differently: that line is no option.
        QTest::newRow("hint alone is the label") << "1. (y)" << std::optional(opt("1", "(y)"));
    }
    void optionLines()
    {
        QFETCH(QString, line);
        QFETCH(std::optional<Option>, expected);
        QCOMPARE(ApprovalPrompt::option(line), expected);
    }

    void runs_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<qsizetype>>("firstLines");
        QTest::addColumn<QList<QStringList>>("keys");
        QTest::newRow("out of sequence")
            << QStringList{"1. a", "text", "2. b", "4. d", "1. e", "3. f"} << QList<qsizetype>{0, 4}
            << QList<QStringList>{{"1", "2"}, {"1"}};
        // A run opens at the number 1, so a menu whose top is cut off gives no run at all.
        QTest::newRow("no run before a one") << QStringList{"2. b", "3. c"} << QList<qsizetype>{} << QList<QStringList>{};
        // firstLine counts from the start of the input, blank lines included, so this run starts
        // at 1. Blank lines and an indented detail between two options do not break it.
        QTest::newRow("blank lines inside a run")
            << QStringList{"", "1. a", "", "   detail", "2. b"} << QList<qsizetype>{1} << QList<QStringList>{{"1", "2"}};
        // The order is judged by value, 1 and then 2, while the keys keep their zeros.
        QTest::newRow("leading zeros read as numbers")
            << QStringList{"01. a", "002. b"} << QList<qsizetype>{0} << QList<QStringList>{{"01", "002"}};
        // The line with the full-width digit is neither taken as the 2 nor does it end the run, so
        // the plain "2. c" still joins.
        QTest::newRow("non-ASCII digits passed over")
            << QStringList{"1. a", "２. b", "2. c"} << QList<qsizetype>{0} << QList<QStringList>{{"1", "2"}};
        // Twenty nines do not fit into 64 bits. A number that cannot be read is passed over like
        // ordinary text, and the run goes on.
        QTest::newRow("number too large")
            << QStringList{"1. a", "99999999999999999999. b", "2. c"} << QList<qsizetype>{0} << QList<QStringList>{{"1", "2"}};
        // This is the largest signed 64-bit value, so it can still be read, but it does not follow
        // 1. The run keeps its one option.
        QTest::newRow("largest number")
            << QStringList{"1. a", "9223372036854775807. b"} << QList<qsizetype>{0} << QList<QStringList>{{"1"}};
    }
    // Takes the runs apart into first lines and keys, so that a failure shows which of the two is
    // wrong, and then ties numbered and options to each other.
    void runs()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<qsizetype>, firstLines);
        QFETCH(QList<QStringList>, keys);
        const QList<ApprovalPrompt::Run> runs = ApprovalPrompt::numbered(lines);
        QList<qsizetype> starts;
        QList<QStringList> runKeys;
        for (const ApprovalPrompt::Run& run : runs) {
            starts << run.firstLine;
            QStringList k;
            for (const Option& option : run.options)
                k << option.key;
            runKeys << k;
        }
        QCOMPARE(starts, firstLines);
        QCOMPARE(runKeys, keys);
        // The overload that takes one text must agree with the one that takes a list of lines.
        QCOMPARE(ApprovalPrompt::numbered(lines.join(QLatin1Char('\n'))), runs);
        // options stands for the last run, so a later menu replaces an earlier one. With no run on
        // the screen it gives an empty list.
        QCOMPARE(ApprovalPrompt::options(lines.join(QLatin1Char('\n'))), runs.isEmpty() ? QList<Option>() : runs.last().options);
    }

    void questions_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<std::optional<QString>>("question");
        // The search goes upwards from the first option of the last run. The blank line and the
        // rule are passed over, and the question is trimmed at both ends.
        QTest::newRow("rule and blank skipped") << "  Proceed?  \n────────\n\n❯ 1. Yes" << std::optional<QString>("Proceed?");
        // A rule may mix several line signs and have blanks around it.
        QTest::newRow("mixed rule skipped") << "Proceed?\n -=━-= \n1. Yes" << std::optional<QString>("Proceed?");
        // The blank between the two bars makes this line text instead of a rule, so it is taken as
        // the question though it says nothing.
        QTest::newRow("two bars and a space") << "Proceed?\n│ │\n1. Yes" << std::optional<QString>("│ │");
        // Rounded corners are left out of the box-drawing set, as characterSets checks. A border
        // that has them is therefore not skipped as a rule.
        QTest::newRow("rounded top border") << "Proceed?\n╭────╮\n1. Yes" << std::optional<QString>("╭────╮");
        QTest::newRow("frame kept at ends") << "│ Proceed?\n1. Yes" << std::optional<QString>("│ Proceed?");
        // The last run is "1. c" alone. Above it stand two lines of the earlier run, which are
        // skipped as options, so the search ends at "Pick one".
        QTest::newRow("option lines above skipped") << "Pick one\n1. a\n2. b\n1. c" << std::optional<QString>("Pick one");
        QTest::newRow("nothing above") << "────\n\n1. Yes\n2. No" << std::optional<QString>();
        // Going up from the option, the command after "$" and the two labelled lines "Reason:" and
        // "Environment:" are details of the request. They are passed over until the line that
        // really asks.
        QTest::newRow("details of the request skipped")
            << "  Would you like to run the following command?\n\n  Environment: local\n\n  Reason: Make it\n\n  $ touch a\n\n› 1. Yes, proceed (y)"
            << std::optional<QString>("Would you like to run the following command?");
        // The labelled summary lines are skipped as details, and the heading above them must not
        // be taken for a question either, so nothing is found.
        QTest::newRow("a review asks nothing") << "──\n  Ask  Tests ✔   Submit\n\n  Tests:   Catch2\n  Checks:  Lint\n\n  ❯ 1. Submit answers"
                                               << std::optional<QString>();
        // A label and a colon at the start do not rule a line out when it ends in a question mark.
        QTest::newRow("a labelled question") << "Note: proceed?\n1. Yes" << std::optional<QString>("Note: proceed?");
        // The line that begins with "$" must not be joined to the question below it as if the text
        // had wrapped.
        QTest::newRow("a command above a question") << "$ make\nRun it?\n1. Yes" << std::optional<QString>("Run it?");
        // A question the agent wrapped at its width reads whole; a line that
        // ends a sentence, or is too short to have wrapped, is not part of it.
        QTest::newRow("wrapped question") << "  Field 1/1\n  Allow the orlo-panels MCP server to run tool\n  \"panel_list\"?\n  \u203A 1. Allow"
                                          << std::optional<QString>("Allow the orlo-panels MCP server to run tool \"panel_list\"?");
        // "and the tests pass." ends with a full stop, so it closes its own sentence and the
        // question starts on the next line.
        QTest::newRow("sentence above a question") << "The build finished without errors\nand the tests pass.\nShall I commit?\n1. Yes"
                                                   << std::optional<QString>("Shall I commit?");
        // "Options" is far shorter than the line below it. A line broken at the panel's width
        // would have been filled further, so this one is a heading and not the start of the
        // question.
        QTest::newRow("short line above a question") << "Options\nWhich database should the service use?\n1. SQLite"
                                                     << std::optional<QString>("Which database should the service use?");
        // The search needs an option to start from. Without a numbered line there is no question,
        // even though the text asks one.
        QTest::newRow("no menu") << "Proceed?\nYes / No" << std::optional<QString>();
        QTest::newRow("empty screen") << "" << std::optional<QString>();
    }
    void questions()
    {
        QFETCH(QString, screen);
        QFETCH(std::optional<QString>, question);
        QCOMPARE(ApprovalPrompt::question(screen), question);
    }

    void roles_data()
    {
        // The short label depends on the role: allow once, deny and free text have fixed words, a
        // broadening answer is rewritten, and the other roles keep the label as it is.
        QTest::addColumn<QString>("label");
        QTest::addColumn<Role>("role");
        QTest::addColumn<QString>("shortLabel");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("yes") << "Yes" << Role::allowOnce << "Allow once" << Kind::approval;
        // The comparison ignores case, so a label in capitals has the same role.
        QTest::newRow("YES") << "YES" << Role::allowOnce << "Allow once" << Kind::approval;
        QTest::newRow("yes, proceed") << "Yes, proceed" << Role::allowOnce << "Allow once" << Kind::approval;
        QTest::newRow("no") << "No" << Role::deny << "Deny" << Kind::approval;
        QTest::newRow("no, comma") << "No, and tell Claude what to do differently (esc)" << Role::deny << "Deny" << Kind::approval;
        // After "No" comes a character that is not a letter, so the word ends there. A comma, a
        // dot or a bracket will do, with or without a blank.
        QTest::newRow("no, dot") << "No." << Role::deny << "Deny" << Kind::approval;
        QTest::newRow("no, parenthesis") << "No(esc)" << Role::deny << "Deny" << Kind::approval;
        // Here a letter follows "No", so it is only the start of a longer word. "Nothing" and
        // "Noé" fail in the same way, the last one because an accented letter counts as a letter
        // too.
        QTest::newRow("none of these") << "None of these" << Role::other << "None of these" << Kind::approval;
        QTest::newRow("nothing") << "Nothing" << Role::other << "Nothing" << Kind::approval;
        QTest::newRow("no with accented letter") << "Noé" << Role::other << "Noé" << Kind::approval;
        QTest::newRow("type something") << "Type something." << Role::freeform << "Type…" << Kind::approval;
        QTest::newRow("chat about") << "Chat about this" << Role::escape << "Chat about this" << Kind::approval;
        QTest::newRow("broaden") << "Yes, allow all edits during this session (shift+tab)" << Role::broaden
                                 << "Always · all edits during this session (shift+tab)" << Kind::approval;
        // Codex's menu before a tool of an MCP server.
        QTest::newRow("allow") << "Allow" << Role::allowOnce << "Allow once" << Kind::approval;
        // "Allow" alone lets one call through, but with more text behind it the answer reaches
        // further and becomes a broadening one.
        QTest::newRow("allow for this session") << "Allow for this session" << Role::broaden << "Always \u00B7 for this session" << Kind::approval;
        // Nothing follows "allow" here, so there is no text to put behind "Always · " and the
        // label is shown as it stands.
        QTest::newRow("always allow") << "Always allow" << Role::broaden << "Always allow" << Kind::approval;
        QTest::newRow("cancel") << "Cancel" << Role::deny << "Deny" << Kind::approval;
        // Claude Code's review of the answers given: leaving it denies nothing.
        QTest::newRow("cancel on a question") << "Cancel" << Role::other << "Cancel" << Kind::question;
        // "No" denies in a question as well; of these labels it is "Cancel" whose role changes
        // with the kind.
        QTest::newRow("no on a question") << "No" << Role::deny << "Deny" << Kind::question;
        // "Cancel" has to be the whole label to deny an approval. With more words it is an
        // ordinary answer.
        QTest::newRow("cancel, more") << "Cancel the run" << Role::other << "Cancel the run" << Kind::approval;
        QTest::newRow("other") << "Maybe later" << Role::other << "Maybe later" << Kind::approval;
        // "Yes" must be the whole label or be followed by a comma, so this one gets no role of its
        // own.
        QTest::newRow("yes without comma") << "Yes please" << Role::other << "Yes please" << Kind::approval;
    }
    void roles()
    {
        QFETCH(QString, label);
        QFETCH(Role, role);
        QFETCH(QString, shortLabel);
        QFETCH(Kind, kind);
        // The role comes from the label and the kind; the key is the same in each row and plays no
        // part.
        const Option option = opt("1", label);
        QCOMPARE(option.role(kind), role);
        // Compares both ways, so isDeny must also be false for the roles that do not deny.
        QCOMPARE(option.isDeny(kind), role == Role::deny);
        QCOMPARE(option.shortLabel(kind), shortLabel);
    }

    // Goes from a drawn line to the role in one step. The marker and the number have to be gone
    // from the label, or it would not start with "No" and the deny answer would be missed.
    void selectedDenyLine()
    {
        const std::optional<Option> option = ApprovalPrompt::option(u"> 2. No");
        // Stops the test on an empty optional before the lines below look inside it.
        QVERIFY(option);
        QVERIFY(option->isSelected);
        QVERIFY(option->isDeny(Kind::approval));
        QCOMPARE(option->role(Kind::approval), Role::deny);
    }

    void broadening_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shortLabel");
        // The text before and including the marker is dropped. The path in the rest stays whole,
        // since the rest does not begin with a slash.
        QTest::newRow("ask-again marker") << "Yes, and don't ask again for bash commands in /Users/ann/proj"
                                          << "Always · bash commands in /Users/ann/proj";
        // The curly apostrophe must match like the straight one, and the colon after "for" goes
        // together with the blank behind it.
        QTest::newRow("typographic apostrophe, colon") << "Yes, and don’t ask again for: npm test:*"
                                                       << "Always · npm test:*";
        // "reading from" is dropped along with "allow", so the rest begins with a slash and is
        // shortened. Its last piece is empty because of the slash at the end, hence "/Users/…/".
        QTest::newRow("reading from a folder") << "Yes, allow reading from /Users/ann/src/app/" << "Always · /Users/…/";
        QTest::newRow("path remainder shortened") << "Yes, allow /home/ann/src/app/main.cpp" << "Always · /home/…/main.cpp";
        // A change of mode is shown by the name of the mode, without "Always · " before it.
        QTest::newRow("auto mode") << "Yes, and switch to auto mode" << "Auto mode";
        QTest::newRow("accept edits") << "Yes, and SWITCH TO ACCEPT EDITS" << "Accept edits";
        // With no marker to cut at, "Yes, and " is removed and the first letter of the rest is
        // raised.
        QTest::newRow("no marker") << "Yes, and remember this" << "Remember this";
        QTest::newRow("always") << "Yes, always" << "Always";
        // A marker with nothing behind it gives no text for "Always · ". The label is then handled
        // as if it had no marker: the "Yes, " goes and the first letter is raised. The next row
        // does the same with the longer marker.
        QTest::newRow("marker with nothing after") << "Yes, allow" << "Allow";
        QTest::newRow("empty remainder falls through") << "Yes, and don't ask again for" << "Don't ask again for";
        // Nothing is left after the prefix, so the result is empty, and raising the first letter
        // must cope with that.
        QTest::newRow("prefix only") << "Yes, " << "";
        // The prefix is matched with its case, unlike the mode names above, so the lower-case one
        // stays and just its first letter is raised.
        QTest::newRow("lower-case prefix kept") << "yes, and later" << "Yes, and later";
        // Lower-casing "İ" gives two code units: the marker is found in the label
        // as written, and nothing is read outside it.
        QTest::newRow("lengthening lower case") << "Yes, İİİ allow /a/b/c/d" << "Always · /a/…/d";
        // In the label "allow" starts at 5 + 8 + 1 = 14 and the text is 19 units long. In a
        // lower-cased copy the eight letters take 16 units, which puts the same word at 22, past
        // the end of the label. Nothing follows the marker, so the label is shown without its
        // "Yes, ".
        QTest::newRow("lengthening, marker at end") << "Yes, İİİİİİİİ allow" << "İİİİİİİİ allow";
    }
    void broadening()
    {
        QFETCH(QString, label);
        QFETCH(QString, shortLabel);
        QCOMPARE(Option::broadening(label), shortLabel);
    }

    void shortenPath_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Splitting at the slashes gives an empty piece, "Users", "ann", "src", "app" and
        // "README.md". The first folder and the last piece are kept, and what lies between becomes
        // one "…".
        QTest::newRow("long") << "/Users/ann/src/app/README.md" << "/Users/…/README.md";
        // Four pieces, counting the empty one before the first slash, are the fewest that get
        // shortened: "b" is replaced. With three there is nothing between the first folder and the
        // last piece.
        QTest::newRow("four pieces") << "/a/b/c" << "/a/…/c";
        QTest::newRow("three pieces") << "/a/b" << "/a/b";
        // The text has to begin with a slash. Other text, be it a relative path or words that
        // contain a path, comes back unchanged.
        QTest::newRow("relative") << "src/app/README.md" << "src/app/README.md";
        // The slash at the end makes the last piece empty, so the result ends in a slash and the
        // name "src" is among the pieces dropped.
        QTest::newRow("trailing slash") << "/Users/ann/src/" << "/Users/…/";
        QTest::newRow("root") << "/" << "/";
        QTest::newRow("empty") << "" << "";
    }
    void shortenPath()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Option::shortenPath(text), expected);
    }

    void characterSets()
    {
        // The rows of optionLines show five different signs accepted as markers. A new sign
        // changes this count and should get a row there too.
        QCOMPARE(ApprovalPrompt::selectionMarkers().size(), 5);
        QCOMPARE(ApprovalPrompt::boxDrawing().size(), 12);
        // The range covers the four rounded corners. Adding them to the set would turn a border
        // such as "╭────╮" into a rule and change the "rounded top border" row of the questions.
        for (char32_t corner = 0x256D; corner <= 0x2570; ++corner)
            QVERIFY(!ApprovalPrompt::boxDrawing().contains(corner));
    }
};

// Builds a main with a QCoreApplication, so the tests run without a display. The class with
// Q_OBJECT is defined in this source file and not in a header, so the moc output has to be
// included after it.
QTEST_GUILESS_MAIN(ApprovalPromptTest)
#include "tst_ApprovalPrompt.moc"
