// The real application on an X display, driven as a user drives it (xdotool's
// clicks and keys, what is shown read as a screen reader reads it), with the
// real Claude Code against the model stand-in in a worktree panel, the user's
// git set to hide untracked files (status.showUntrackedFiles=no). The
// worktree "feature" has a commit, the files git ignores there (.env and
// build/) and, in some rows, two untracked files. Each way a panel's close
// reaches the worktree (the close menu, the hand-off close, the agent's own
// /exit, removing its project) keeps every file: untracked files keep it and
// the notice names them; ignored files alone keep it too, the notice naming
// them and offering a Remove that asks, naming them, where only a yes removes
// the folder and Return or Escape keep it. A second panel working in the
// worktree keeps it when the first is closed. (Accept and the home's Retire
// are driven through the window's wiring in tst_WorktreeRemoval; Accept's
// question on the display in tst_ReviewOnDisplay.)

#include "OrloShell/Launch/PanelExit.h"
#include "OrloShell/Launch/RuntimeState.h"
#include "Support/App/AccessibleScreen.h"
#include "Support/App/AgentsOnDisplay.h"
#include "Support/GitFixture.h"
#include "Support/RealAgentEnvironment.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

constexpr int waitLimit = 90000;
// The sidebar lies left of this, at the window's default width.
constexpr int sidebarWidth = 400;

enum class Way { closeMenu, handoffClose, exit, removeProject };
enum class Holds { untracked, ignored, nothing };
// How the question before the removal is answered.
enum class Answer { none, returnKey, escapeKey, yes };

const QString keptTitle = QStringLiteral("Kept the worktree");
const QString questionTitle = QStringLiteral("Remove the worktree of `feature`?");
const QStringList untrackedFiles{QStringLiteral("notes.txt"), QStringLiteral("scratch/todo.txt")};
const QStringList ignoredFiles{QStringLiteral(".env"), QStringLiteral("build/out.o")};

int click(QPoint at, int button = 1)
{
    return xdo::run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                     QString::number(button)});
}

int keys(const QStringList& sequence) { return xdo::pressKeys(sequence, 60); }

// The folders of one run: a repository "site" whose worktree "feature" has a
// commit, .env and build/ (ignored) and, when asked, two untracked files; a
// workspace with `panels` Claude Code panels in that worktree, woken at
// start; the user's git configuration (the fixture's global file, which the
// application's git reads too) hiding untracked files; a private home where
// the pinned Claude Code answers to the model stand-in.
struct Setup {
    GitFixture git;
    QString repo = git.createRepository(QStringLiteral("site"));
    QString worktree = git.path(QStringLiteral("site-feature"));
    QString support = git.path(QStringLiteral("support"));
    QString runtime = git.path(QStringLiteral("runtime"));
    ModelApiStandIn model;
    std::unique_ptr<AgentHome> home;

    bool prepare(Holds holds, int panels)
    {
        if (!GitFixture::git(repo, {"config", "--global", "status.showUntrackedFiles", "no"})
            || !GitFixture::addWorktree(repo, worktree, QStringLiteral("feature"))
            || !GitFixture::writeFile(worktree, QStringLiteral(".gitignore"), ".env\nbuild/\n")
            || !GitFixture::writeFile(worktree, QStringLiteral("milk.txt"), "Remember the milk.\n")
            || !GitFixture::commitAll(worktree, QStringLiteral("The milk"))
            || !GitFixture::writeFile(worktree, QStringLiteral(".env"), "TOKEN=secret\n")
            || !GitFixture::writeFile(worktree, QStringLiteral("build/out.o"), "object\n"))
            return false;
        if (holds == Holds::untracked
            && (!GitFixture::writeFile(worktree, untrackedFiles.at(0), "Ask about the milk.\n")
                || !GitFixture::writeFile(worktree, untrackedFiles.at(1), "Buy it.\n")))
            return false;
        if (holds == Holds::nothing
            && !(QFile::remove(worktree + QStringLiteral("/.env")) && QDir(worktree + QStringLiteral("/build")).removeRecursively()))
            return false;
        // What the user's git shows: a clean tree.
        if (!GitFixture::gitOutput(worktree, {"status", "--porcelain"}).isEmpty())
            return false;
        if (!makePrivateFolder(runtime) || !model.listen())
            return false;
        home = std::make_unique<AgentHome>(AgentID::claudeCode, model.baseUrl(), worktree);
        if (!home->isValid() || AgentHome::program(AgentID::claudeCode).isEmpty())
            return false;
        installAsUsersOwn(*home, AgentID::claudeCode, QStringLiteral("claude"));
        return writeWorkspaceToWake(git.root(), support, [&](WorkspaceController& controller) -> std::optional<QStringList> {
            const Space work = controller.addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
            const QString projectId = controller.addProject(repo, work.id)->id;
            QStringList opened;
            for (int i = 0; i < panels; ++i) {
                const PanelOpening panel =
                    controller.openAgentPanelInWorktree(projectId, worktree, QStringLiteral("feature"), AgentID::claudeCode);
                if (!panel || !*panel)
                    return std::nullopt;
                opened << (*panel)->id;
            }
            controller.setActiveSpaceId(work.id);
            return opened;
        });
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = home->applicationEnvironment(support, runtime);
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        OnboardingRecord::writeCompleted(env);
        return env;
    }

    int wokenPanels() const { return int(RuntimeState::load(support + QStringLiteral("/runtime.json")).panels.size()); }

    // The files given that are missing from the worktree, for a failure.
    QStringList missing(const QStringList& files) const
    {
        QStringList gone;
        for (const QString& file : files)
            if (!QFileInfo::exists(worktree + u'/' + file))
                gone << file;
        return gone;
    }

    bool worktreeListed() const
    {
        return GitFixture::gitOutput(repo, {"worktree", "list", "--porcelain"}).contains(QStringLiteral("worktree ") + worktree);
    }

    QByteArray askedSoFar() const
    {
        QStringList texts;
        for (const ModelApiStandIn::Request& request : model.conversationRequests())
            texts << request.lastUserText().left(120);
        return ("asked so far: " + texts.join(QStringLiteral(" | "))).toUtf8();
    }
};

// The application's windows as a screen reader reads them.
struct Driven {
    AccessibleScreen& screen;

    std::optional<Accessible> waitFor(const QString& words, const QString& role = {}, const QString& window = {}) const
    {
        std::optional<Accessible> found;
        if (xdo::waitToSee([&] { return (found = screen.find(words, role, window)).has_value(); }, waitLimit))
            return found;
        qWarning("\"%s\" (%s) never showed in \"%s\"; the screen showed:\n%s", qPrintable(words), qPrintable(role),
                 qPrintable(window), qPrintable(screen.describe()));
        return std::nullopt;
    }

    bool clickOn(const QString& words, const QString& role = {}, const QString& window = {}) const
    {
        const std::optional<Accessible> target = waitFor(words, role, window);
        return target && click(target->centre()) == 0;
    }

    bool gone(const QString& window) const
    {
        const bool went = xdo::waitToSee([&] { return screen.shown(window).isEmpty(); }, waitLimit);
        if (!went)
            qWarning("\"%s\" stayed:\n%s", qPrintable(window), qPrintable(screen.describe(window)));
        return went;
    }

    // The window named so, given the keyboard, and the keys pressed there.
    bool pressIn(const QString& window, const QStringList& pressed) const
    {
        const QString id = xdo::visibleWindowTitled(window);
        return !id.isEmpty() && xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}) == 0 && keys(pressed) == 0;
    }

    // Every word of the window named so.
    QString wordsOf(const QString& window) const
    {
        QStringList words;
        for (const Accessible& each : screen.shown(window))
            words << each.words();
        return words.join(u'\n');
    }
};

// Whether the notice that the worktree was kept, with those words, shows
// while every file stays; the wait ends, saying so, as soon as a file went.
bool keptAndTold(const Driven& app, const Setup& setup, const QString& words)
{
    QStringList files{QStringLiteral("milk.txt")};
    for (const QString& each : untrackedFiles + ignoredFiles)
        if (QFileInfo::exists(setup.worktree + u'/' + each))
            files << each;
    QStringList gone;
    bool told = false;
    const bool ended = xdo::waitToSee(
        [&] {
            gone = setup.missing(files);
            told = app.screen.find(words, {}, keptTitle).has_value();
            return told || !gone.isEmpty();
        },
        waitLimit);
    if (!gone.isEmpty())
        qWarning("the worktree lost %s; the screen showed:\n%s", qPrintable(gone.join(u' ')), qPrintable(app.screen.describe()));
    else if (!ended)
        qWarning("no notice saying \"%s\"; the screen showed:\n%s", qPrintable(words), qPrintable(app.screen.describe()));
    return told && gone.isEmpty();
}

// The rows of the panel's close menu that end the panel, in its order.
enum class CloseRow { withNote, withoutNote };

QStringList visibleWindows()
{
    return xdo::output({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("Orlo")})
        .split(u'\n', Qt::SkipEmptyParts);
}

// Where the popup (a menu) that came since `before` stands, once it is drawn
// whole; empty when none came. The screen reader does not read popups.
QRect popupSince(const QStringList& before)
{
    QRect popup;
    const bool opened = xdo::waitToSee(
        [&] {
            for (const QString& window : visibleWindows())
                if (!before.contains(window))
                    popup = xdo::windowGeometry(window);
            return !popup.isEmpty();
        },
        waitLimit);
    if (!opened || !xdo::screenSettles(waitLimit)) {
        qWarning("no menu came: the windows shown are %s", qPrintable(visibleWindows().join(u' ')));
        return {};
    }
    return popup;
}

// The panel's close menu (its header's ✕) opened, and one of the rows that
// end the panel clicked, found by their red titles.
bool closeFromMenu(const Driven& app, CloseRow row)
{
    const QStringList before = visibleWindows();
    if (!app.clickOn(QStringLiteral("Close or hide this panel"), QStringLiteral("push button")))
        return false;
    const QRect popup = popupSince(before);
    if (popup.isEmpty())
        return false;
    xdo::snapshot(QStringLiteral("worktree-close-menu"));
    // Bands of lines holding the red of a title that ends the panel.
    const QImage image = xdo::grabScreen();
    QList<std::pair<int, int>> bands;
    for (int y = popup.top(); y <= popup.bottom() && y < image.height(); ++y) {
        bool red = false;
        for (int x = popup.left(); x <= popup.right() && x < image.width() && !red; ++x) {
            const QColor c = image.pixelColor(x, y);
            red = c.red() > 180 && c.green() < 110 && c.blue() < 110;
        }
        if (!red)
            continue;
        if (!bands.isEmpty() && y - bands.last().second <= 3)
            bands.last().second = y;
        else
            bands.append({y, y});
    }
    const int index = row == CloseRow::withNote ? 0 : 1;
    if (bands.size() != 2) {
        qWarning("the close menu at %d,%d %dx%d shows %lld red titles, not two", popup.x(), popup.y(), popup.width(),
                 popup.height(), bands.size());
        return false;
    }
    return click(QPoint(popup.center().x(), (bands.at(index).first + bands.at(index).second) / 2)) == 0;
}

} // namespace

class WorktreeRemovalOnDisplayTest : public QObject {
    Q_OBJECT

private:
    // The application started on the setup, its window over the whole
    // screen, the Claude Code panels woken; the first has answered the
    // user, so it takes what is typed.
    bool startAndTalk(Setup& setup, AccessibleScreen& screen, xdo::RunningApp& running, int panels, QElapsedTimer& woken)
    {
        QProcessEnvironment environment = setup.environment();
        screen.addTo(environment);
        if (!running.start(environment))
            return false;
        const QRect whole(QPoint(0, 0), QGuiApplication::primaryScreen()->size());
        if (xdo::run({QStringLiteral("windowmove"), running.window, QStringLiteral("0"), QStringLiteral("0")}) != 0
            || xdo::run({QStringLiteral("windowsize"), running.window, QString::number(whole.width()), QString::number(whole.height())}) != 0)
            return false;
        if (!xdo::waitToSee([&] { return setup.wokenPanels() == panels; }, waitLimit)) {
            qWarning("%d of %d panels woken", setup.wokenPanels(), panels);
            return false;
        }
        woken.start();
        if (!xdo::screenSettles(waitLimit))
            return false;
        xdo::snapshot(QStringLiteral("worktree-1-window"));
        setup.model.reply(Reply::message(QStringLiteral("Noted the milk.")));
        // The terminal takes the keyboard with a click.
        const QRect window = xdo::windowGeometry(running.window);
        if (click(window.topLeft() + QPoint(window.width() * 3 / 4, window.height() / 2)) != 0)
            return false;
        // Keys typed before Claude Code reads its input are lost: typed
        // again until it asks the model.
        for (int attempt = 0; attempt < 6 && !standInWasAsked(setup.model, QStringLiteral("Read milk.txt")); ++attempt) {
            if (xdo::typeText(QStringLiteral("Read milk.txt."), 40) != 0 || keys({QStringLiteral("Return")}) != 0)
                return false;
            (void)xdo::waitToSee([&] { return standInWasAsked(setup.model, QStringLiteral("Read milk.txt")); }, waitLimit / 6);
        }
        if (!standInWasAsked(setup.model, QStringLiteral("Read milk.txt"))) {
            qWarning("%s", setup.askedSoFar().constData());
            return false;
        }
        // Its answer taken, and drawn.
        if (!xdo::waitToSee([&] { return setup.model.scriptedRepliesLeft() == 0; }, waitLimit)) {
            qWarning("Claude Code never took its answer; %s", setup.askedSoFar().constData());
            return false;
        }
        return xdo::screenSettles(waitLimit);
    }

private slots:
    void goesOnlyWithWhatTheUserWasShown_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<Holds>("holds");
        QTest::addColumn<Answer>("answer");
        // Each way with untracked files, then with ignored files alone; the
        // question's default (Return, Escape) and its yes shared among them.
        QTest::newRow("close menu, untracked files") << Way::closeMenu << Holds::untracked << Answer::none;
        QTest::newRow("close menu, ignored files, Return") << Way::closeMenu << Holds::ignored << Answer::returnKey;
        QTest::newRow("hand-off close, untracked files") << Way::handoffClose << Holds::untracked << Answer::none;
        QTest::newRow("hand-off close, ignored files, yes") << Way::handoffClose << Holds::ignored << Answer::yes;
        QTest::newRow("exit, untracked files") << Way::exit << Holds::untracked << Answer::none;
        QTest::newRow("exit, ignored files, Escape") << Way::exit << Holds::ignored << Answer::escapeKey;
        QTest::newRow("project removed, untracked files") << Way::removeProject << Holds::untracked << Answer::none;
        QTest::newRow("project removed, ignored files, yes") << Way::removeProject << Holds::ignored << Answer::yes;
    }

    void goesOnlyWithWhatTheUserWasShown()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            if (AgentHome::program(AgentID::claudeCode).isEmpty())
                QSKIP(qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("goesOnlyWithWhatTheUserWasShown:") + QString::fromUtf8(QTest::currentDataTag()),
                               &output, 250000, QSize(1280, 800)),
                     output.right(6000).constData());
            return;
        }
        QFETCH(Way, way);
        QFETCH(Holds, holds);
        QFETCH(Answer, answer);
        Setup setup;
        QVERIFY2(setup.prepare(holds, 1), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        AccessibleScreen screen(setup.git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        const Driven app{screen};
        xdo::RunningApp running;
        QElapsedTimer woken;
        QVERIFY(startAndTalk(setup, screen, running, 1, woken));
        xdo::snapshot(QStringLiteral("worktree-2-answered"));

        switch (way) {
        case Way::closeMenu:
            QVERIFY(closeFromMenu(app, CloseRow::withoutNote));
            break;
        case Way::handoffClose:
            setup.model.reply(capture({{"title", "Milk"}, {"next", "buy it"}}, QStringLiteral("Filed.")));
            QVERIFY(closeFromMenu(app, CloseRow::withNote));
            // The note filed, the panel closes at the user's word.
            QVERIFY2(app.clickOn(QStringLiteral("Close now"), QStringLiteral("push button")), setup.askedSoFar().constData());
            break;
        case Way::exit: {
            // An agent ending within its first seconds keeps its panel,
            // whatever its code: /exit is typed once it has run that long.
            const qint64 intentional = qint64(PanelExit::minimumIntentionalRun * 1000) + 500;
            QTest::qWait(int(std::max<qint64>(0, intentional - woken.elapsed())));
            QCOMPARE(xdo::typeText(QStringLiteral("/exit"), 40), 0);
            QVERIFY(xdo::screenSettles(waitLimit));
            QCOMPARE(keys({QStringLiteral("Return")}), 0);
            break;
        }
        case Way::removeProject: {
            // The project's menu, from its header in the sidebar: its last
            // item removes it from the space, which asks first.
            std::optional<Accessible> header;
            QVERIFY2(xdo::waitToSee(
                         [&] {
                             for (const Accessible& each : screen.shown())
                                 if (each.name == QLatin1String("site") && each.extents.right() < sidebarWidth)
                                     header = each;
                             return header.has_value();
                         },
                         waitLimit),
                     qPrintable(screen.describe()));
            const QStringList before = visibleWindows();
            QCOMPARE(click(header->centre(), 3), 0);
            QVERIFY(!popupSince(before).isEmpty());
            xdo::snapshot(QStringLiteral("worktree-project-menu"));
            QCOMPARE(keys({QStringLiteral("Up"), QStringLiteral("Return")}), 0);
            QVERIFY(app.clickOn(QStringLiteral("Remove"), QStringLiteral("push button"),
                                QStringLiteral("Remove \u201csite\u201d from this Space?")));
            break;
        }
        }

        // Kept, and the user told why: the notice names the files.
        const bool notice = keptAndTold(app, setup, QStringLiteral("so Orlo kept it"));
        xdo::snapshot(QStringLiteral("worktree-3-notice"));
        QVERIFY2(notice, "the worktree was not kept with a notice");
        const QString told = app.wordsOf(keptTitle);
        QVERIFY2(setup.missing(ignoredFiles + QStringList{QStringLiteral("milk.txt")}).isEmpty(),
                 qPrintable(setup.missing(ignoredFiles).join(u' ')));
        QVERIFY(setup.worktreeListed());
        QVERIFY(screen.shown(questionTitle).isEmpty());

        if (holds == Holds::untracked) {
            QVERIFY2(setup.missing(untrackedFiles).isEmpty(), qPrintable(setup.missing(untrackedFiles).join(u' ')));
            QVERIFY2(told.contains(QStringLiteral("files no commit has")) && told.contains(QStringLiteral("\nnotes.txt"))
                         && told.contains(QStringLiteral("\nscratch/todo.txt")),
                     qPrintable(told));
            // Nothing to remove from here: OK, from the keyboard.
            QVERIFY2(!screen.find(QStringLiteral("Remove"), QStringLiteral("push button"), keptTitle), qPrintable(told));
            QVERIFY(app.pressIn(keptTitle, {QStringLiteral("Return")}));
            QVERIFY(app.gone(keptTitle));
            QVERIFY(setup.missing(untrackedFiles + ignoredFiles).isEmpty());
            return;
        }

        QVERIFY2(told.contains(QStringLiteral("files git ignores")) && told.contains(QStringLiteral("\n.env"))
                     && told.contains(QStringLiteral("\nbuild/")),
                 qPrintable(told));
        // Its Remove asks, naming them, Keep It the default.
        QVERIFY(app.clickOn(QStringLiteral("Remove\u2026"), QStringLiteral("push button"), keptTitle));
        QVERIFY(app.waitFor(QStringLiteral("Keep It"), QStringLiteral("push button"), questionTitle));
        xdo::snapshot(QStringLiteral("worktree-4-question"));
        const QString asked = app.wordsOf(questionTitle);
        // Asked after a close, where no review was made.
        QVERIFY2(asked.contains(QStringLiteral("These files git ignores go with it")) && asked.contains(QStringLiteral("\n.env\n"))
                     && asked.contains(QStringLiteral("\nbuild/")) && !asked.contains(QStringLiteral("review")),
                 qPrintable(asked));
        QVERIFY(setup.missing(ignoredFiles).isEmpty());
        switch (answer) {
        case Answer::returnKey:
        case Answer::escapeKey:
            QVERIFY(app.pressIn(questionTitle, {answer == Answer::returnKey ? QStringLiteral("Return") : QStringLiteral("Escape")}));
            QVERIFY(app.gone(questionTitle));
            QVERIFY(xdo::screenSettles(waitLimit));
            QVERIFY2(setup.missing(ignoredFiles + QStringList{QStringLiteral("milk.txt")}).isEmpty(),
                     qPrintable(setup.missing(ignoredFiles).join(u' ')));
            QVERIFY(setup.worktreeListed());
            break;
        case Answer::yes:
            QVERIFY(app.clickOn(QStringLiteral("Remove Worktree"), QStringLiteral("push button"), questionTitle));
            QVERIFY2(xdo::waitToSee([&] { return !QFileInfo::exists(setup.worktree); }, waitLimit),
                     "the yes did not remove the worktree");
            QVERIFY2(xdo::waitToSee([&] { return !setup.worktreeListed(); }, waitLimit), "git still lists the worktree");
            break;
        case Answer::none:
            QFAIL("a row with ignored files alone names its answer");
        }
    }

    // A second Claude Code panel in the worktree (as "Run it" on a review
    // opens one) keeps it when the first is closed, though nothing lies
    // outside its commits: the notice names the panel.
    void aSecondPanelKeepsTheWorktree()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            if (AgentHome::program(AgentID::claudeCode).isEmpty())
                QSKIP(qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("aSecondPanelKeepsTheWorktree"), &output, 250000, QSize(1280, 800)),
                     output.right(6000).constData());
            return;
        }
        Setup setup;
        QVERIFY2(setup.prepare(Holds::nothing, 2), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        AccessibleScreen screen(setup.git.path(QStringLiteral("a11y")));
        QVERIFY2(screen.isUp(), "the accessibility bus did not come up");
        const Driven app{screen};
        xdo::RunningApp running;
        QElapsedTimer woken;
        QVERIFY(startAndTalk(setup, screen, running, 2, woken));

        QVERIFY(closeFromMenu(app, CloseRow::withoutNote));
        const bool notice = keptAndTold(app, setup, QStringLiteral("still works in the worktree of `feature`"));
        xdo::snapshot(QStringLiteral("worktree-5-second-panel"));
        QVERIFY(notice);
        QVERIFY(QFileInfo::exists(setup.worktree + QStringLiteral("/milk.txt")));
        QVERIFY(setup.worktreeListed());
        QVERIFY2(xdo::waitToSee([&] { return setup.wokenPanels() == 1; }, waitLimit), "the second panel did not keep running");
    }
};

QTEST_MAIN(WorktreeRemovalOnDisplayTest)
#include "tst_WorktreeRemovalOnDisplay.moc"
