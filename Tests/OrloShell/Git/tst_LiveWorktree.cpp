/*
 * Checks how a panel's folder is turned into a location (main checkout, worktree, outside or
 * unknown), which piece of evidence decides that folder, and how a folder or title claimed for a
 * panel is cleaned and confirmed. Most tests are tables over invented paths and a listing written
 * as short text, so they need neither git nor real folders. Those about symbolic links and path
 * claims build a temporary folder, and one runs WorktreeManager on a real repository to check that
 * its listing fits what classify expects. The tests build on each other in the order they stand:
 * first classify, then locate, which picks a folder and has it classified, then resolutions, which
 * does so for the panels of several projects.
 */
#include "OrloShell/Git/LiveWorktree.h"
#include "OrloShell/Git/PanelContext.h"
#include "OrloShell/Git/PanelContextClaim.h"
#include "OrloShell/Git/PathNormalization.h"
#include "OrloShell/Git/WorktreeManager.h"

#include "Support/GitFixture.h"

#include <QtTest>

using namespace orlo;
using orlo::test::GitFixture;

// Registers the type with Qt's meta-type system, through which the PanelLocation columns of the
// test tables are stored. The macro belongs at global scope, outside the namespace, hence the full
// name.
Q_DECLARE_METATYPE(orlo::PanelLocation)

namespace orlo {
// QCOMPARE finds this overload through the namespace of its argument, so it has to stay in orlo.
// It makes a failed comparison print both locations with their paths.
char* toString(const PanelLocation& location)
{
    QString text;
    if (const auto* main = std::get_if<PanelLocation::Main>(&location.value))
        text = "main(" + main->repoPath + ")";
    else if (const auto* worktree = std::get_if<PanelLocation::Worktree>(&location.value))
        text = "worktree(" + worktree->repoPath + ", " + worktree->path + ", " + worktree->branch + ")";
    else if (const auto* outside = std::get_if<PanelLocation::Outside>(&location.value))
        text = "outside(" + outside->cwd + ")";
    else
        text = "unknown(" + rawValue(std::get<PanelLocation::Unknown>(location.value).gap) + ")";
    // Returns a newly allocated string that QCOMPARE frees after printing, so a pointer into the
    // local text would not do.
    return QTest::toString(text);
}
} // namespace orlo

namespace {

// Paths below a folder that does not exist, so nothing on the machine interferes.
const QString R = QStringLiteral("/nonexistent-orlo-test/repo");
// Lies below R on purpose: every folder in the worktree is also inside the main checkout, so the
// tests can show which of the two wins.
const QString X = R + QStringLiteral("/.claude/worktrees/x");

// "path=branch" entries separated by ";"; "path" alone has no branch.
QList<WorktreeEntry> listing(const QString& spec)
{
    QList<WorktreeEntry> entries;
    for (const QString& item : spec.split(';', Qt::SkipEmptyParts)) {
        // The first "=" splits the entry. "path=" thus has a branch that is present but empty,
        // while "path" has none at all, and the tests need both forms.
        const qsizetype equals = item.indexOf('=');
        if (equals < 0)
            entries.append(WorktreeEntry{item, std::nullopt});
        else
            entries.append(WorktreeEntry{item.left(equals), item.mid(equals + 1)});
    }
    return entries;
}

// The two optional fields differ in meaning when absent and when empty: a worktreeBranch of "" is
// a stored branch, as the locate table shows.
Panel agentPanel(const QString& id, const QString& cwd, std::optional<QString> sessionId = std::nullopt,
                 std::optional<QString> worktreeBranch = std::nullopt)
{
    Panel panel;
    panel.id = id;
    panel.kind = PanelKind::agent;
    panel.cwd = cwd;
    panel.sessionId = std::move(sessionId);
    panel.worktreeBranch = std::move(worktreeBranch);
    return panel;
}

// Counts from a fixed moment, so "@5" and "@6" in the tables are one second apart and no test
// depends on the clock.
QDateTime at(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC);
}

} // namespace

class LiveWorktreeTest : public QObject {
    Q_OBJECT

private slots:
    void classify_data()
    {
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("worktrees");
        QTest::addColumn<PanelLocation>("expected");
        const QString both = R + "=main;" + X + "=x";
        QTest::newRow("inside a worktree") << X + "/src" << R << both << PanelLocation::worktree(R, X, "x");
        QTest::newRow("worktree itself, trailing slash") << X + "/" << R << both << PanelLocation::worktree(R, X, "x");
        // R holds the worktree X, but a folder beside X still belongs to the main checkout.
        QTest::newRow("main holds another checkout") << R + "/src" << R << both << PanelLocation::main(R);
        QTest::newRow("dot components") << X + "/src/../." << R << both << PanelLocation::worktree(R, X, "x");
        QTest::newRow("only the main checkout listed") << R + "/src" << R << R + "=main" << PanelLocation::main(R);
        // A missing branch matters only in a worktree. The main checkout is known by its path, so
        // it is main with or without one.
        QTest::newRow("main checkout without branch") << R + "/src" << R << R << PanelLocation::main(R);
        // The single entry is not the project's folder, so it is a worktree. Standing alone, or
        // first, does not make an entry the main checkout.
        QTest::newRow("another repository's only checkout") << X + "/src" << R << X + "=x" << PanelLocation::worktree(R, X, "x");
        QTest::newRow("detached worktree") << X << R << R + "=main;" + X
                                           << PanelLocation::unknown(PanelLocationGap::detachedHead);
        QTest::newRow("empty branch counts as none") << X << R << R + "=main;" + X + "="
                                                     << PanelLocation::unknown(PanelLocationGap::detachedHead);
        // The folder is plainly inside the project, but with nothing listed a worktree around it
        // cannot be ruled out, so the answer is unknown and not main.
        QTest::newRow("empty listing") << R + "/src" << R << "" << PanelLocation::unknown(PanelLocationGap::noListing);
        // Here there is a listing, just without the project's folder. Being inside that folder is
        // then enough for main.
        QTest::newRow("project folder not listed") << R + "/src" << R << "/elsewhere/w=w" << PanelLocation::main(R);
        // "/repobc" begins with the letters of "/repo" but is its neighbour. Containment must end
        // at a slash.
        QTest::newRow("string prefix is not containment") << R + "bc/src" << R << both << PanelLocation::outside(R + "bc/src");
        // Paths are tidied for comparing, yet the location reports the doubled and trailing
        // slashes just as they came in.
        QTest::newRow("outside keeps the cwd as given") << "/tmp//a/" << R << both << PanelLocation::outside("/tmp//a/");
        QTest::newRow("project without a folder") << "/anywhere" << "" << "" << PanelLocation::outside("/anywhere");
        // Both entries contain the folder. The longer path wins, although the listing names it
        // first here and last in the other rows.
        QTest::newRow("innermost wins whatever the order")
            << X + "/deep" << R << X + "=x;" + R + "=main" << PanelLocation::worktree(R, X, "x");
        // X and X with a trailing slash are the same folder once tidied, so they tie in length and
        // the earlier entry, "first", is taken.
        QTest::newRow("first of equal length wins")
            << X << R << X + "=first;" + X + "/=second;" + R + "=main" << PanelLocation::worktree(R, X, "first");
    }

    void classify()
    {
        QFETCH(QString, cwd);
        QFETCH(QString, project);
        QFETCH(QString, worktrees);
        QFETCH(PanelLocation, expected);
        QCOMPARE(LiveWorktree::classify(cwd, project, listing(worktrees)), expected);
    }

    void classifyFollowsSymbolicLinks()
    {
        QTemporaryDir dir;
        // The temporary folder may itself lie behind a link. Starting from its resolved path keeps
        // the one link made below as the only one in play.
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        const QString repo = root + "/repo";
        const QString worktree = repo + "/.claude/worktrees/x";
        QVERIFY(QDir().mkpath(worktree + "/src"));
        QVERIFY(QFile::link(repo, root + "/link"));
        // The main checkout is listed by its real path and the worktree through the link, so
        // comparing the texts alone would not put the two together.
        const QList<WorktreeEntry> entries{{repo, "main"}, {root + "/link/.claude/worktrees/x", "x"}};
        QCOMPARE(LiveWorktree::classify(root + "/link/.claude/worktrees/x/src", repo, entries),
                 PanelLocation::worktree(repo, root + "/link/.claude/worktrees/x", "x"));
        // The folder is given by its real path this time and still matches. The location repeats
        // the worktree's path as the listing spells it, not in resolved form.
        QCOMPARE(LiveWorktree::classify(worktree + "/src/", repo, entries),
                 PanelLocation::worktree(repo, root + "/link/.claude/worktrees/x", "x"));
        // "src" does not exist in this repository. The link in front of it is still resolved, so
        // the folder counts as inside the project.
        QCOMPARE(LiveWorktree::classify(root + "/link/src", repo, entries), PanelLocation::main(repo));
        QCOMPARE(LiveWorktree::classify(root + "/link/src", root + "/link", {}),
                 PanelLocation::unknown(PanelLocationGap::noListing));
    }

    // Links are resolved in the part that exists; the rest is kept as given.
    void normalizeResolvesLinksInWhatExists()
    {
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(QDir().mkpath(root + "/repo/src"));
        // A folder whose real name ends in " (deleted)" must come through unchanged, without the
        // ending being cut off.
        QVERIFY(QDir().mkpath(root + "/gone (deleted)/a"));
        QFile file(root + "/repo/file.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::link(root + "/repo", root + "/link"));
        // Leads through a second link, so resolving it takes more than one step.
        QVERIFY(QFile::link(root + "/link/src", root + "/chain"));
        QVERIFY(QFile::link(root + "/repo/file.txt", root + "/file-link"));
        // The link exists but its target does not, so there is nothing to resolve it to, and the
        // path through it is expected back as given.
        QVERIFY(QFile::link(root + "/nowhere", root + "/dangling"));
        // Each pair is a path and its normal form. For "/link/missing/deeper" the part that exists
        // is "/link", which becomes "/repo", and "missing/deeper" is added again as it was. In
        // "/link/src/../file.txt" the link and the ".." are both gone from the result.
        const QList<std::pair<QString, QString>> cases{
            {root + "/repo/src", root + "/repo/src"},
            {root + "/link/src/", root + "/repo/src"},
            {root + "/chain", root + "/repo/src"},
            {root + "/link/missing/deeper", root + "/repo/missing/deeper"},
            {root + "/file-link", root + "/repo/file.txt"},
            {root + "/dangling/x", root + "/dangling/x"},
            {root + "/gone (deleted)/a", root + "/gone (deleted)/a"},
            {root + "/link/src/../file.txt", root + "/repo/file.txt"},
        };
        for (const auto& [path, expected] : cases)
            QCOMPARE(PathNormalization::normalize(path), expected);
    }

    void classifyRealWorktrees()
    {
        GitFixture fixture;
        const QString repo = fixture.createRepository("repo");
        const auto created = WorktreeManager::create(repo, "feature/x");
        // create returns one of two types, and the path is the QString. Checking first keeps
        // std::get from throwing when the creation failed.
        QVERIFY(std::holds_alternative<QString>(created));
        const QString worktree = std::get<QString>(created);
        const QString detached = repo + "/.claude/worktrees/detached";
        QVERIFY(GitFixture::addDetachedWorktree(repo, detached));
        const QList<WorktreeEntry> entries = WorktreeManager::list(repo);
        // The main checkout, the worktree on feature/x and the detached one.
        QCOMPARE(entries.size(), 3);

        QCOMPARE(LiveWorktree::classify(worktree, repo, entries), PanelLocation::worktree(repo, worktree, "feature/x"));
        // The detached worktree lies inside the repository's folder too, but it must come out as
        // unknown and not fall back to the main checkout around it.
        QCOMPARE(LiveWorktree::classify(detached, repo, entries), PanelLocation::unknown(PanelLocationGap::detachedHead));
        QCOMPARE(LiveWorktree::classify(repo, repo, entries), PanelLocation::main(repo));
        QCOMPARE(LiveWorktree::branch(worktree, entries), std::optional<QString>("feature/x"));
    }

    void entryAndBranch()
    {
        // Three kinds of entry: the main checkout, a worktree with a branch and one without. Only
        // the second kind is ever returned by entry, so callers get a worktree with a branch or
        // nothing.
        const QList<WorktreeEntry> entries = listing(R + "=main;" + X + "=x;/detached");
        // X is nested in R, so this also shows that the innermost entry is the one considered.
        QCOMPARE(LiveWorktree::entry(X + "/a", entries), std::optional<WorktreeEntry>(WorktreeEntry{X, "x"}));
        QCOMPARE(LiveWorktree::branch(X + "/a", entries), std::optional<QString>("x"));
        QCOMPARE(LiveWorktree::entry(R + "/a", entries), std::nullopt); // the main checkout
        QCOMPARE(LiveWorktree::entry("/detached", entries), std::nullopt);
        QCOMPARE(LiveWorktree::entry(std::nullopt, entries), std::nullopt);
        QCOMPARE(LiveWorktree::branch("/else", entries), std::nullopt);
    }

    void locate_data()
    {
        QTest::addColumn<Panel>("panel");
        QTest::addColumn<QString>("session"); // "cwd@seconds" or empty
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("worktrees");
        QTest::addColumn<PanelLocation>("location");
        // Held as the number of the enum value; locate converts its own result the same way before
        // comparing.
        QTest::addColumn<int>("evidence");
        QTest::addColumn<QString>("cwd"); // "-" for none
        const QString both = R + "=main;" + X + "=x";
        // Launched in the main checkout, so a worktree or an outside folder in the result can only
        // have come from the session or the report.
        const Panel plain = agentPanel("P", R);
        // Both were seen at second 5 and they disagree. The tie goes to the agent's report, which
        // names the worktree.
        QTest::newRow("equal times go to the report")
            << plain << R + "/src@5" << X + "@5" << both << PanelLocation::worktree(R, X, "x")
            << int(PanelLocationEvidence::agentReported) << X;
        // One second decides: the session at 6 beats the report at 5, even though the report is
        // the one that names a worktree.
        QTest::newRow("newer session wins over a worktree report")
            << plain << R + "/src@6" << X + "@5" << both << PanelLocation::main(R) << int(PanelLocationEvidence::sessionCwd)
            << R + "/src";
        QTest::newRow("session alone") << plain << X + "@1" << "" << both << PanelLocation::worktree(R, X, "x")
                                       << int(PanelLocationEvidence::sessionCwd) << X;
        QTest::newRow("report alone") << plain << "" << "/else@1" << both << PanelLocation::outside("/else")
                                      << int(PanelLocationEvidence::agentReported) << "/else";
        // "/somewhere" is in no listing and would otherwise count as outside. With a stored branch
        // the panel's own folder is taken as the worktree, without a lookup.
        QTest::newRow("stored branch ignores the listing")
            << agentPanel("P", "/somewhere", std::nullopt, "topic") << "" << "" << both
            << PanelLocation::worktree(R, "/somewhere", "topic") << int(PanelLocationEvidence::storedWorktreeBranch)
            << "/somewhere";
        // An empty stored branch still counts as stored, unlike an empty branch in a listing,
        // which classify treats as none.
        QTest::newRow("stored empty branch") << agentPanel("P", X, std::nullopt, "") << "" << "" << both
                                             << PanelLocation::worktree(R, X, "") << int(PanelLocationEvidence::storedWorktreeBranch)
                                             << X;
        // Nothing was observed or stored, so the folder the panel was launched in is classified
        // against the listing.
        QTest::newRow("launch directory") << agentPanel("P", X + "/src") << "" << "" << both
                                          << PanelLocation::worktree(R, X, "x") << int(PanelLocationEvidence::launchCwd)
                                          << X + "/src";
        // With an empty launch folder there is nothing to classify. The evidence still names the
        // launch folder as the last thing tried, and the folder itself is absent instead of empty.
        QTest::newRow("no directory") << agentPanel("P", "") << "" << "" << both
                                      << PanelLocation::unknown(PanelLocationGap::noCwd) << int(PanelLocationEvidence::launchCwd)
                                      << "-";
    }

    void locate()
    {
        QFETCH(Panel, panel);
        QFETCH(QString, session);
        QFETCH(QString, report);
        QFETCH(QString, worktrees);
        QFETCH(PanelLocation, location);
        QFETCH(int, evidence);
        QFETCH(QString, cwd);
        const auto observation = [](const QString& spec) -> std::optional<LiveWorktree::Observation> {
            if (spec.isEmpty())
                return std::nullopt;
            // Splits at the last "@", so one inside the path would do no harm: "/repo/src@6" gives
            // the folder "/repo/src" and second 6.
            const qsizetype split = spec.lastIndexOf('@');
            return LiveWorktree::Observation{spec.left(split), at(spec.mid(split + 1).toInt())};
        };
        const LiveWorktree::Resolution resolution
            = LiveWorktree::locate(panel, R, observation(session), observation(report), listing(worktrees));
        QCOMPARE(resolution.location, location);
        QCOMPARE(int(resolution.evidence), evidence);
        QCOMPARE(resolution.cwd, cwd == "-" ? std::nullopt : std::optional<QString>(cwd));
    }

    void resolutionsOfAllPanels()
    {
        Project first;
        first.path = R;
        Panel shell;
        shell.id = "S";
        shell.kind = PanelKind::shell;
        shell.cwd = X;
        // A copy of the shell panel, so both sit in the worktree X. Neither may appear in the
        // results, which shows that the kind of panel decides and not its folder.
        Panel browser = shell;
        browser.id = "B";
        browser.kind = PanelKind::browser;
        first.panels = {shell, agentPanel("A1", R, "s1"), browser, agentPanel("A2", R, "s2")};
        Project second;
        second.path = "/unlisted";
        second.panels = {agentPanel("A3", "/unlisted/src")};

        // Sessions are keyed by session id, reports by panel id. "other" belongs to no panel, so
        // it must be ignored although it is the newest.
        const LiveWorktree::Observations sessions{{"s1", {X + "/src", at(1)}}, {"other", {X, at(9)}}};
        const LiveWorktree::Observations reports{{"A2", {X, at(2)}}};
        // Listings are keyed by project folder, and "/unlisted" has none on purpose.
        const LiveWorktree::WorktreesByRepo listings{{R, listing(R + "=main;" + X + "=x")}};

        const QList<LiveWorktree::PanelResolution> results
            = LiveWorktree::resolutions({first, second}, sessions, reports, listings);
        // Five panels go in and the three agents come out, in the order of the projects and of the
        // panels in them.
        QCOMPARE(results.size(), 3);
        QCOMPARE(results.at(0),
                 (LiveWorktree::PanelResolution{"A1", "s1", R,
                                                {PanelLocation::worktree(R, X, "x"), PanelLocationEvidence::sessionCwd, X + "/src"}}));
        // A2 does have a session id, but nothing was observed for "s2", so its report decides.
        QCOMPARE(results.at(1).panelId, QStringLiteral("A2"));
        QCOMPARE(results.at(1).resolution.evidence, PanelLocationEvidence::agentReported);
        // A3 has neither a session nor a report, and its project has no listing. It stays in the
        // results with the location unknown and is not left out.
        QCOMPARE(results.at(2),
                 (LiveWorktree::PanelResolution{"A3", std::nullopt, "/unlisted",
                                                {PanelLocation::unknown(PanelLocationGap::noListing),
                                                 PanelLocationEvidence::launchCwd, "/unlisted/src"}}));

        // Only panels located in a worktree are kept, so A3 drops out here.
        const QList<LiveWorktree::WorktreePanel> expected{{"A1", R, X, "x"}, {"A2", R, X, "x"}};
        QCOMPARE(LiveWorktree::worktreePanels(results), expected);
        // panels gives in one call what resolutions followed by worktreePanels gives.
        QCOMPARE(LiveWorktree::panels({first, second}, sessions, reports, listings), expected);
        // This form takes bare session folders and no reports. A2 loses its only evidence for X,
        // falls back to its launch folder R, which is the main checkout, and so disappears from
        // the list.
        QCOMPARE(LiveWorktree::panels({first, second}, QHash<QString, QString>{{"s1", X}}, listings),
                 (QList<LiveWorktree::WorktreePanel>{{"A1", R, X, "x"}}));
    }

    void sameSituation()
    {
        const PanelContext context{"P", "s", PanelLocationEvidence::sessionCwd, R, PanelLocation::main(R), 1, at(0)};
        PanelContext later = context;
        // The generation and the time change with each observation even if the panel has not
        // moved. They count for equality but not for being the same situation.
        later.generation = 2;
        later.observedAt = at(5);
        QVERIFY(context.describesSameSituation(later));
        QVERIFY(!(context == later));
        // The location does count: moving from main to the worktree makes it another situation.
        later.location = PanelLocation::worktree(R, X, "x");
        QVERIFY(!context.describesSameSituation(later));
    }

    void locationPaths()
    {
        QCOMPARE(PanelLocation::main(R).path(), std::optional<QString>(R));
        QCOMPARE(PanelLocation::worktree(R, X, "x").path(), std::optional<QString>(X));
        QCOMPARE(PanelLocation::worktree(R, X, "x").worktreePath(), std::optional<QString>(X));
        QCOMPARE(PanelLocation::outside("/o").path(), std::optional<QString>("/o"));
        // path answers for each known location, while worktreePath answers for worktrees alone.
        QCOMPARE(PanelLocation::outside("/o").worktreePath(), std::nullopt);
        QCOMPARE(PanelLocation::unknown(PanelLocationGap::noCwd).path(), std::nullopt);
        QCOMPARE(rawValue(PanelLocationEvidence::storedWorktreeBranch), QStringLiteral("storedWorktreeBranch"));
        QCOMPARE(panelLocationGapFromRawValue("detachedHead"), std::optional(PanelLocationGap::detachedHead));
        // Raw values are matched by exact case, so anything stored under another spelling is read
        // as no value.
        QCOMPARE(panelLocationGapFromRawValue("DetachedHead"), std::nullopt);
    }

    void canonicalize_data()
    {
        QTest::addColumn<QString>("claim"); // "@" stands for the test folder
        QTest::addColumn<QString>("expected"); // a path, or "!" and the rejection
        // A file and a missing folder get the same refusal, so the answer does not tell which of
        // the two was the case.
        const QString refusal = "!" + PanelContextClaim::refusal();
        QTest::newRow("only spaces") << "  \n\t "
                                     << QString::fromUtf8("!`cwd` is empty \u2014 send the absolute path of the directory you are working in.");
        // The claim is trimmed before it is judged, so the message quotes `src` without the space
        // and the line break.
        QTest::newRow("relative") << " src\n" << "!`cwd` must be an absolute path, and `src` is not one.";
        QTest::newRow("file") << "@/repo/file.txt" << refusal;
        QTest::newRow("missing") << "@/repo/missing" << refusal;
        QTest::newRow("trailing slash") << "@/repo/src/" << "@/repo/src";
        QTest::newRow("through a link") << " @/link/src \n" << "@/repo/src";
        QTest::newRow("dot dot") << "@/repo/src/../src//" << "@/repo/src";
        // The slash at the end is also the whole path, so dropping trailing slashes must stop
        // before nothing is left.
        QTest::newRow("root") << "/" << "/";
    }

    void canonicalize()
    {
        QFETCH(QString, claim);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Accepted claims come back with their links resolved, so the expected paths have to start
        // from a resolved folder as well.
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(QDir().mkpath(root + "/repo/src"));
        QFile(root + "/repo/file.txt").open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(root + "/repo", root + "/link"));
        claim.replace("@", root);
        expected.replace("@", root);

        const auto result = PanelContextClaim::canonicalize(claim);
        // The "!" only marks a rejection in the table and is cut off before comparing. Accepted
        // paths start with "/", so the two cannot be confused.
        if (expected.startsWith("!"))
            QCOMPARE(result, (std::variant<QString, PanelContextClaim::Rejection>(PanelContextClaim::Rejection{expected.mid(1)})));
        else
            QCOMPARE(result, (std::variant<QString, PanelContextClaim::Rejection>(expected)));
    }

    void attributable()
    {
        QVERIFY(PanelContextClaim::isAttributable(PanelLocation::main(R)));
        QVERIFY(PanelContextClaim::isAttributable(PanelLocation::worktree(R, X, "x")));
        // Unknown is not refused as a whole. A detached head still means that a checkout was found
        // and only its branch is missing, whereas the other two gaps leave the folder tied to
        // nothing.
        QVERIFY(PanelContextClaim::isAttributable(PanelLocation::unknown(PanelLocationGap::detachedHead)));
        QVERIFY(!PanelContextClaim::isAttributable(PanelLocation::outside("/o")));
        QVERIFY(!PanelContextClaim::isAttributable(PanelLocation::unknown(PanelLocationGap::noCwd)));
        QVERIFY(!PanelContextClaim::isAttributable(PanelLocation::unknown(PanelLocationGap::noListing)));
    }

    void title_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("claim");
        QTest::addColumn<QString>("expected"); // "-" for none
        // 78 times "a" and then "bc" make exactly 80 characters, the longest title that is kept
        // whole.
        const QString eighty = QString(78, 'a') + "bc";
        QTest::newRow("none") << false << "" << "-";
        QTest::newRow("first non-empty line, trimmed") << true << "\n\r\n  Fix the login  \nsecond line" << "Fix the login";
        // Unicode's line and paragraph separators and the next-line character break lines just as
        // "\n" does, so the two in front leave empty lines to skip and the third ends the title.
        QTest::newRow("other line breaks") << true << QString::fromUtf8("\u2028\u0085Title\u2029rest") << "Title";
        QTest::newRow("only spaces") << true << "   \t " << "-";
        QTest::newRow("empty") << true << "" << "-";
        QTest::newRow("exactly 80") << true << eighty << eighty;
        // With the "d" there are 81 characters. The first 79 are kept, 78 times "a" and the "b",
        // and the ellipsis brings the title back to 80.
        QTest::newRow("81 cut to 79 and an ellipsis") << true << eighty + "d" << QString(78, 'a') + QString::fromUtf8("b\u2026");
        // The first 79 characters end in a space, which is removed before the ellipsis is added,
        // so this title is 79 characters long and not 80.
        QTest::newRow("cut lands on a space") << true << QString(78, 'a') + "  tail" << QString(78, 'a') + QString::fromUtf8("\u2026");
        // The emoji takes two UTF-16 units, so the text is 80 characters but 81 units long.
        // Counting units would cut it; it must stay whole.
        QTest::newRow("characters, not code units") << true << QString(80, QChar(0x00E9)).replace(0, 1, QString::fromUtf8("\U0001F600"))
                                                    << QString::fromUtf8("\U0001F600") + QString(79, QChar(0x00E9));
    }

    void title()
    {
        QFETCH(bool, given);
        QFETCH(QString, claim);
        QFETCH(QString, expected);
        // The extra column is needed because a title that was not sent and an empty one are
        // different inputs, though both end in no title.
        const auto result = PanelContextClaim::title(given ? std::optional<QString>(claim) : std::nullopt);
        QCOMPARE(result, expected == "-" ? std::nullopt : std::optional<QString>(expected));
    }

    void confirmation_data()
    {
        QTest::addColumn<PanelLocation>("location");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("where");
        QTest::newRow("main") << PanelLocation::main(R) << "" << "the main checkout at " + R;
        QTest::newRow("worktree with title") << PanelLocation::worktree(R, X, "x") << "Login"
                                             << "worktree `x` at " + X;
        // An unknown location carries no path, so the sentence falls back on the folder that was
        // claimed.
        QTest::newRow("detached") << PanelLocation::unknown(PanelLocationGap::detachedHead) << ""
                                  << "a detached checkout at /claimed";
        // The claimed folder is named here too and not "/o", the path inside the location.
        QTest::newRow("outside") << PanelLocation::outside("/o") << "" << "/claimed";
        QTest::newRow("no listing") << PanelLocation::unknown(PanelLocationGap::noListing) << "" << "/claimed";
        QTest::newRow("no cwd") << PanelLocation::unknown(PanelLocationGap::noCwd) << "" << "/claimed";
    }

    void confirmation()
    {
        QFETCH(PanelLocation, location);
        QFETCH(QString, title);
        QFETCH(QString, where);
        const std::optional<QString> given = title.isEmpty() ? std::nullopt : std::optional<QString>(title);
        // Whatever the location, this frame stays the same and only the phrase for the place
        // changes.
        QString expected = "Recorded: this panel is working in " + where + ". Orlo read the branch and status itself.";
        // Added only when there is a title, so without one the text must end after the first two
        // sentences.
        if (given)
            expected += " The panel is titled \"" + title + "\" until the user renames it.";
        QCOMPARE(PanelContextClaim::confirmation(location, "/claimed", given), expected);
    }
};

QTEST_GUILESS_MAIN(LiveWorktreeTest)
#include "tst_LiveWorktree.moc"
