// The new-panel tray: its rows, pages, digits and the moves between pages,
// the local-model rows, and the tray on screen (focus, keys, the install
// page's recheck, the entrance).

#include "Orlo/UI/NewPanel/AgentInstallGuide.h"
#include "Orlo/UI/NewPanel/NewPanelTray.h"
#include "Orlo/UI/NewPanel/NewTrayButton.h"
#include "Orlo/UI/NewPanel/NewWorkstreamSheet.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "Orlo/Caches/OllamaModelsCache.h"
#include "Support/FakeOllamaServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTcpServer>
#include <QtTest>

using namespace orlo;

using Page = NewPanelTrayPage;
using Origin = NewPanelTrayInstallOrigin;
using Target = NewPanelTrayDigitTarget;

// QTest::addColumn and QFETCH carry these types through Qt's meta-type system, which has to know
// them by name. The macro must stand at global scope, outside any namespace, so the names are
// spelled out in full instead of using the aliases above.
Q_DECLARE_METATYPE(orlo::NewPanelTrayPage)
Q_DECLARE_METATYPE(QList<orlo::NewPanelTrayDigitTarget>)
Q_DECLARE_METATYPE(std::optional<orlo::OllamaModelList>)
Q_DECLARE_METATYPE(orlo::OllamaSignInState)

namespace {

// The two ids differ only in their last digit. describe() prints just that digit, so "1" in an
// expected string means firstId and "2" means secondId; an id added later needs a last digit of
// its own.
const QUuid firstId = QUuid::fromString(QStringLiteral("{0A1B2C3D-0000-4000-8000-000000000001}"));
const QUuid secondId = QUuid::fromString(QStringLiteral("{0A1B2C3D-0000-4000-8000-000000000002}"));

// The arguments go in the order Claude Code, Codex. nullopt leaves the agent out of the hash,
// which is not the same as false: rows(true, false) builds {claudeCode: true, codex: false}, while
// two nullopts build an empty hash, the state in which nothing is known yet.
QList<AgentTrayRow> rows(std::optional<bool> claude, std::optional<bool> codex)
{
    QHash<AgentID, bool> availability;
    if (claude)
        availability.insert(AgentID::claudeCode, *claude);
    if (codex)
        availability.insert(AgentID::codex, *codex);
    return AgentTrayRow::rows(availability);
}

// The two differ in what shapes their pages. The first prefers Codex and has a description; the
// second leaves the runtime open and has an empty description, so its page has no description
// header. pages_data and the keyboard test count on this order and these names.
QList<CustomAgent> customAgents()
{
    return {{firstId, "Release Notes", "Writes release notes", "i", CustomAgentRuntime::openAICodex, std::nullopt},
            {secondId, "Blank", "", "i", CustomAgentRuntime::automatic, std::nullopt}};
}

// One item as "index symbol 'title' digit looks help -> action".
QString describe(const NewPanelTrayItem& item)
{
    using Kind = NewPanelTrayItem::Kind;
    // Headers, the guide and the checkbox get a short form and return early, so a digit, look,
    // help text or action on one of them would not show up in the comparison.
    if (item.kind == Kind::header)
        return QStringLiteral("%1 header '%2'").arg(item.index).arg(item.title);
    if (item.kind == Kind::installGuide)
        return QStringLiteral("%1 guide %2").arg(item.index).arg(rawValue(item.guideAgent));
    if (item.kind == Kind::launchAnyway)
        return QStringLiteral("%1 checkbox '%2'").arg(item.index).arg(item.title);
    // The looks are gathered in a fixed order: back, dimmed, chevron, tint. Expected strings have
    // to follow it, so a missing agent reads "[dimmed,chevron,tint:teal]" and never the other way
    // round.
    QStringList looks;
    if (item.isBack)
        looks << "back";
    if (item.dimmed)
        looks << "dimmed";
    if (item.chevron)
        looks << "chevron";
    if (item.tintName)
        looks << "tint:" + *item.tintName;
    QString action;
    using A = NewPanelTrayAction::Kind;
    const NewPanelTrayAction& a = item.action;
    switch (a.kind) {
    case A::setPage:
        // The page is printed as the number of its enum value: 0 agents, 1 panels, 2 custom
        // agents, 3 reviewer, 4 local models, 5 one custom agent, 6 install. Reordering Page::Kind
        // changes the expected strings even when the tray behaves the same.
        action = "page:" + QString::number(int(a.page.kind));
        // An install page also needs its agent and where it was opened from: origin 0 is a custom
        // agent, 1 the agents page, 2 the reviewer. "page:6/codex/2" is thus Codex's install page,
        // reached from the reviewer.
        if (a.page.kind == Page::Kind::install)
            action += "/" + rawValue(a.page.agent) + "/" + QString::number(int(a.page.origin.kind));
        // A custom agent's page holds the id itself, while an install page opened from one holds
        // it in its origin, hence the null check. This gives "page:5/1" for the first and
        // "page:6/codex/0/1" for the second.
        if (a.page.kind == Page::Kind::customAgent || a.page.origin.kind == Origin::Kind::customAgent)
            action += "/" + (a.page.customAgentId.isNull() ? a.page.origin.customAgentId : a.page.customAgentId).toString(QUuid::WithoutBraces).right(1);
        break;
    case A::shell: action = "shell"; break;
    case A::agent: action = "agent:" + rawValue(a.agent); break;
    case A::reviewerAgent: action = "reviewer:" + rawValue(a.agent); break;
    case A::customAgent: action = "custom:" + a.customAgentId.toString(QUuid::WithoutBraces).right(1) + ":" + rawValue(a.agent); break;
    case A::createAgent: action = "create"; break;
    case A::browser: action = "browser"; break;
    case A::ollamaSignIn: action = "signin:" + a.url.toString(); break;
    case A::localModel: action = "model:" + a.model.name; break;
    case A::none: action = "none"; break;
    }
    // The index fills %1 first, then a single arg() call fills %2 to %7 in one pass. Chained calls
    // would search text already put in, so a title or help text holding something like "%5" would
    // be taken for a placeholder. An item without a digit prints "-".
    return QStringLiteral("%1 %2 '%3' %4 [%5] {%6} -> %7")
        .arg(item.index)
        .arg(item.symbol, item.title, item.shortcut ? QString::number(*item.shortcut) : QStringLiteral("-"),
             looks.join(','), item.help, action);
}

// One string per item keeps the order and count of items in the comparison, and a failing QCOMPARE
// points at the first item that differs.
QStringList describeAll(const QList<NewPanelTrayItem>& items)
{
    QStringList out;
    for (const NewPanelTrayItem& item : items)
        out << describe(item);
    return out;
}

// Stands in for the tray's owner: each callback appends one line to log, so a test can check what
// was called, with what, and in which order. The callbacks hold this object's address, so it must
// outlive the tray and stay where it is; the tests declare it before the tray for that reason.
struct Calls {
    QStringList log;
    NewPanelTray::Actions actions()
    {
        NewPanelTray::Actions a;
        a.onShell = [this] { log << "shell"; };
        a.onAgent = [this](AgentID id) { log << "agent:" + rawValue(id); };
        a.onReviewerAgent = [this](AgentID id) { log << "reviewer:" + rawValue(id); };
        a.onCustomAgent = [this](const CustomAgent& c, AgentID id) { log << "custom:" + c.name + ":" + rawValue(id); };
        a.onCreateAgent = [this] { log << "create"; };
        // A request without an address is logged as "browser:none", which keeps it apart from one
        // that names a page.
        a.onBrowser = [this](const std::optional<QUrl>& url) { log << "browser:" + (url ? url->toString() : "none"); };
        a.onOllamaSignIn = [this](const QUrl& url) { log << "signin:" + url.toString(); };
        a.onLocalModel = [this](const OllamaModel& m, bool anyway) { log << "model:" + m.name + (anyway ? ":anyway" : ""); };
        // The completion is kept and not called, so the recheck stays under way until the test
        // itself calls pendingRecheck. That is how installPage() can look at the tray in the
        // middle of a recheck.
        a.onRecheckAgents = [this](std::function<void()> done) {
            log << "recheck";
            pendingRecheck = std::move(done);
        };
        return a;
    }
    // Empty until a recheck has been asked for, and calling it then would throw
    // std::bad_function_call. A second recheck replaces the completion of the first.
    std::function<void()> pendingRecheck;
};

// Saves pictures for a person to look at and checks nothing. Without ORLO_SHOTS it returns at
// once, so an ordinary run doesn't touch the widget. The folder has to exist already, since
// QPixmap::save() doesn't make one.
void shoot(QWidget& widget, const QString& name)
{
    const QString shots = qEnvironmentVariable("ORLO_SHOTS");
    if (shots.isEmpty())
        return;
    // Light comes first, so "tray-install" gives tray-install-light.png and then
    // tray-install-dark.png, and the widget keeps the dark palette afterwards. Pending events are
    // handled before the grab so that the palette change has reached the children.
    for (const bool dark : {false, true}) {
        widget.setPalette(ThemeApplier::palette(dark));
        widget.setAutoFillBackground(true);
        QCoreApplication::processEvents();
        widget.grab().save(shots + "/" + name + (dark ? "-dark" : "-light") + ".png");
    }
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs ahead of its namesake and
// fills a table, and the namesake then runs once per row, reading the row with QFETCH. A test must
// therefore stay a private slot, and a table must keep its test's name.
class NewPanelTrayTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once ahead of the tests, so that the widgets are drawn and laid out by the same style
    // on each desktop.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    // An agent nobody has looked for yet counts as installed; only an explicit false marks it
    // missing. A missing agent keeps its row and its place, but the help text changes from
    // starting a session to how to add it.
    void agentRows()
    {
        const QList<AgentTrayRow> all = rows(std::nullopt, std::nullopt);
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].id, AgentID::claudeCode);
        QVERIFY(all[0].isInstalled && all[1].isInstalled);
        QCOMPARE(all[0].help, QStringLiteral("Start a Claude Code session"));
        QCOMPARE(all[0].symbol, QStringLiteral("sparkle"));
        QCOMPARE(all[0].tintName, QStringLiteral("orange"));
        const QList<AgentTrayRow> noCodex = rows(true, false);
        QVERIFY(!noCodex[1].isInstalled);
        QCOMPARE(noCodex[1].help, QStringLiteral("Codex isn't installed on this computer \u2014 see how to add it"));
    }

    // An empty answer means the page has no parent: the agents and panels pages are the two roots.
    // An install page has none either, as its way back depends on its origin, which the install
    // row in pages_data covers. From a custom agent, two steps up lead to the agents page.
    void parents()
    {
        QCOMPARE(Page::parent(Page::agents()), std::nullopt);
        QCOMPARE(Page::parent(Page::panels()), std::nullopt);
        QCOMPARE(Page::parent(Page::install(AgentID::codex, Origin::reviewer())), std::nullopt);
        QCOMPARE(Page::parent(Page::customAgents()), std::optional(Page::agents()));
        QCOMPARE(Page::parent(Page::localModel()), std::optional(Page::agents()));
        QCOMPARE(Page::parent(Page::reviewer()), std::optional(Page::customAgents()));
        QCOMPARE(Page::parent(Page::customAgent(firstId)), std::optional(Page::customAgents()));
    }

    void pageAfterAvailabilityChange_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<bool>("codexInstalled");
        QTest::addColumn<Page>("expected");
        // Both pages are about Codex and differ only in their origin, so a differing result can
        // only come from the origin.
        const Page fromReviewer = Page::install(AgentID::codex, Origin::reviewer());
        const Page fromCustom = Page::install(AgentID::codex, Origin::customAgent(firstId));
        QTest::newRow("found: back to the reviewer") << fromReviewer << true << Page::reviewer();
        QTest::newRow("still missing: stays") << fromReviewer << false << fromReviewer;
        QTest::newRow("found: back to the same custom agent") << fromCustom << true << Page::customAgent(firstId);
        QTest::newRow("found: back to the agents") << Page::install(AgentID::codex, Origin::agents()) << true << Page::agents();
        QTest::newRow("not an install page") << Page::localModel() << true << Page::localModel();
    }

    void pageAfterAvailabilityChange()
    {
        // Claude Code is passed as missing in each row, so only the row of the page's own agent
        // can turn the page. With codexInstalled true, code that looked at the first row instead
        // would stay on the install page and fail.
        QFETCH(Page, page);
        QFETCH(bool, codexInstalled);
        QFETCH(Page, expected);
        QCOMPARE(Page::afterAvailabilityChange(page, rows(false, codexInstalled)), expected);
        // Rows without the page's agent leave it.
        QCOMPARE(Page::afterAvailabilityChange(page, {}), page);
    }

    void digitTargets_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QList<Target>>("expected");
        // A target's place in the list is its digit less one: here 1 starts Claude Code, 2 opens
        // Codex's install page and 3 the local models. A missing agent keeps its digit, so the
        // digits after it don't shift. Targets that concern no agent are written with claudeCode
        // in the agent's place.
        QTest::newRow("agents, Codex missing")
            << Page::agents()
            << QList<Target>{{Target::Kind::agent, AgentID::claudeCode}, {Target::Kind::install, AgentID::codex},
                             {Target::Kind::localModel, AgentID::claudeCode}};
        QTest::newRow("panels") << Page::panels() << QList<Target>{{Target::Kind::shell, AgentID::claudeCode}, {Target::Kind::browser, AgentID::claudeCode}};
        // These pages have no digits at all, so a digit typed there finds no target. Only the
        // first entry spells out std::pair; the braced ones after it take their type from it.
        for (const auto& [name, page] : {std::pair{"custom agents", Page::customAgents()}, {"reviewer", Page::reviewer()},
                                         {"local models", Page::localModel()}, {"custom agent", Page::customAgent(firstId)},
                                         {"install", Page::install(AgentID::codex, Origin::agents())}})
            QTest::newRow(name) << page << QList<Target>{};
    }

    void digitTargets()
    {
        QFETCH(Page, page);
        QFETCH(QList<Target>, expected);
        QCOMPARE(Page::digitTargets(page, rows(true, false)), expected);
    }

    // Every page's items: index, symbol, title, digit, looks, help and action.
    void pages_data()
    {
        // The values in each row must follow the order of these columns. The three flags are all
        // bool, so swapping two of them compiles and passes Qt's type check: they are page switch,
        // Codex installed, custom agents present.
        QTest::addColumn<Page>("page");
        QTest::addColumn<bool>("showsPageSwitch");
        QTest::addColumn<bool>("codexInstalled");
        QTest::addColumn<bool>("withCustomAgents");
        QTest::addColumn<QStringList>("expected");
        const QString codexMissing = "Codex isn't installed on this computer \u2014 see how to add it";
        // The digits stop after the local models: Custom agents and Panels are reached by click or
        // Tab. The Panels row is there only with the page switch on.
        QTest::newRow("agents, with the switch")
            << Page::agents() << true << true << true
            << QStringList{"0 sparkle 'Claude Code' 1 [tint:orange] {Start a Claude Code session} -> agent:claude-code",
                           "1 rhombus 'Codex' 2 [tint:teal] {Start a Codex session} -> agent:codex",
                           "2 desktopcomputer 'Ollama models' 3 [chevron] {Run a local or cloud Ollama model in an agent panel} -> page:4",
                           "3 person.crop.circle 'Custom agents' - [chevron] {Reviewer, your own agents, and the way to make one} -> page:2",
                           "4 rectangle.split.2x1 'Panels' - [chevron] {Shell and Browser panels} -> page:1"};
        // The missing Codex keeps index 1 and digit 2, but its action is now the install page with
        // the agents page as origin. Custom agents stays although there are none, since the
        // Reviewer and the way to create an agent are behind it.
        QTest::newRow("agents, Codex missing, no switch")
            << Page::agents() << false << false << false
            << QStringList{"0 sparkle 'Claude Code' 1 [tint:orange] {Start a Claude Code session} -> agent:claude-code",
                           "1 rhombus 'Codex' 2 [dimmed,chevron,tint:teal] {" + codexMissing + "} -> page:6/codex/1",
                           "2 desktopcomputer 'Ollama models' 3 [chevron] {Run a local or cloud Ollama model in an agent panel} -> page:4",
                           "3 person.crop.circle 'Custom agents' - [chevron] {Reviewer, your own agents, and the way to make one} -> page:2"};
        // The switch row names the page it leads to, so it says Agents here and Panels on the
        // agents page. It has no digit on either.
        QTest::newRow("panels, with the switch")
            << Page::panels() << true << true << false
            << QStringList{"0 terminal 'Shell' 1 [] {} -> shell", "1 globe 'Browser' 2 [] {} -> browser",
                           "2 sparkles 'Agents' - [chevron] {Coding runtimes and agents} -> page:0"};
        QTest::newRow("panels, no switch")
            << Page::panels() << false << true << false
            << QStringList{"0 terminal 'Shell' 1 [] {} -> shell", "1 globe 'Browser' 2 [] {} -> browser"};
        // The Reviewer comes first, then the user's own agents in the order given, then the row
        // that creates one. An agent with an empty description gets an empty help text, with no
        // other text in its place.
        QTest::newRow("custom agents")
            << Page::customAgents() << false << true << true
            << QStringList{"0 chevron.left 'Custom agents' - [back] {} -> page:0",
                           "1 eyeglass 'Reviewer' - [chevron] {Choose which coding runtime should run the Reviewer} -> page:3",
                           "2 person.crop.circle 'Release Notes' - [chevron] {Writes release notes} -> page:5/1",
                           "3 person.crop.circle 'Blank' - [chevron] {} -> page:5/2",
                           "4 plus 'Create an agent\u2026' - [] {Create a reusable role} -> create"};
        QTest::newRow("custom agents, none")
            << Page::customAgents() << false << true << false
            << QStringList{"0 chevron.left 'Custom agents' - [back] {} -> page:0",
                           "1 eyeglass 'Reviewer' - [chevron] {Choose which coding runtime should run the Reviewer} -> page:3",
                           "2 plus 'Create an agent\u2026' - [] {Create a reusable role} -> create"};
        // Codex's install page carries the reviewer as its origin here, so that finding Codex
        // later brings the user back to this choice and not to the agents page.
        QTest::newRow("reviewer, Codex missing")
            << Page::reviewer() << false << false << false
            << QStringList{"0 chevron.left 'Reviewer' - [back] {} -> page:2", "1 header 'Run with'",
                           "2 sparkle 'Claude Code' - [tint:orange] {Start a Claude Code session} -> reviewer:claude-code",
                           "3 rhombus 'Codex' - [dimmed,chevron,tint:teal] {" + codexMissing + "} -> page:6/codex/2"};
        // The preferred runtime is listed first even while it is missing, so the order is Codex,
        // then Claude Code, the reverse of the other pages. The missing one leads to an install
        // page that remembers this custom agent; the other can be launched at once.
        QTest::newRow("a custom agent preferring Codex")
            << Page::customAgent(firstId) << false << false << true
            << QStringList{"0 chevron.left 'Release Notes' - [back] {} -> page:2", "1 header 'Writes release notes'",
                           "2 header 'Run with'",
                           "3 rhombus 'Codex' - [dimmed,chevron,tint:teal] {" + codexMissing + "} -> page:6/codex/0/1",
                           "4 sparkle 'Claude Code' - [tint:orange] {Start a Claude Code session} -> custom:1:claude-code"};
        // Index 1 belongs to the description and is left unused when there is none, so the items
        // are numbered 0, 2, 3, 4. An item's index is therefore not its position in the list: here
        // position 1 holds index 2. Code that looks items up by position must not use the index
        // for it.
        QTest::newRow("a custom agent without a description")
            << Page::customAgent(secondId) << false << true << true
            << QStringList{"0 chevron.left 'Blank' - [back] {} -> page:2", "2 header 'Run with'",
                           "3 sparkle 'Claude Code' - [tint:orange] {Start a Claude Code session} -> custom:2:claude-code",
                           "4 rhombus 'Codex' - [tint:teal] {Start a Codex session} -> custom:2:codex"};
        // An id that matches no custom agent gives an empty page, without even a back row.
        QTest::newRow("a deleted custom agent") << Page::customAgent(firstId) << false << true << false << QStringList{};
        QTest::newRow("install, from a custom agent")
            << Page::install(AgentID::codex, Origin::customAgent(firstId)) << false << false << true
            << QStringList{"0 chevron.left 'Codex' - [back] {} -> page:5/1", "1 guide codex"};
        // inputs.models is left unset here, which means that no answer has come yet. That is a
        // different state from a reachable server without models and from an unreachable one, and
        // each has its own text. The checkbox is shown already while waiting.
        QTest::newRow("local models, not asked yet")
            << Page::localModel() << false << true << false
            << QStringList{"0 chevron.left 'Ollama models' - [back] {} -> page:0", "1 header 'Looking for Ollama models\u2026'",
                           "2 checkbox 'Launch even if Ollama warns'"};
    }

    void pages()
    {
        QFETCH(Page, page);
        QFETCH(bool, showsPageSwitch);
        QFETCH(bool, codexInstalled);
        QFETCH(bool, withCustomAgents);
        QFETCH(QStringList, expected);
        NewPanelTrayInputs inputs;
        // Claude Code is installed in each row of the table; only Codex varies.
        inputs.agents = rows(true, codexInstalled);
        inputs.customAgents = withCustomAgents ? customAgents() : QList<CustomAgent>{};
        inputs.showsPageSwitch = showsPageSwitch;
        const QList<NewPanelTrayItem> items = NewPanelTrayRows::items(page, inputs);
        QCOMPARE(describeAll(items), expected);
        // The digits shown are the digit targets.
        int shown = 0;
        // The digits must run 1, 2, 3 down the page without gaps, and their number must equal that
        // of the digit targets. Rows and targets are computed apart, so this catches a digit that
        // is shown but does nothing, or one that works without being shown.
        for (const NewPanelTrayItem& item : items)
            if (item.shortcut)
                QCOMPARE(*item.shortcut, ++shown);
        QCOMPARE(shown, int(Page::digitTargets(page, inputs.agents).size()));
    }

    void localModelRows_data()
    {
        QTest::addColumn<std::optional<OllamaModelList>>("models");
        QTest::addColumn<OllamaSignInState>("account");
        QTest::addColumn<QStringList>("expected");
        const QUrl url(QStringLiteral("https://ollama.com/connect?key=abc"));
        // The fields are name, size, whether tool calling is advertised, and location. The cloud
        // model has no tool calling either, yet its expected help has no warning about it: for a
        // cloud model the text about the account and usage takes precedence.
        const OllamaModel llama{"llama3:8b", QStringLiteral("8B"), true, OllamaModelLocation::local};
        const OllamaModel plain{"tiny", std::nullopt, false, OllamaModelLocation::local};
        const OllamaModel cloud{"gpt-oss:120b-cloud", std::nullopt, false, OllamaModelLocation::cloud};
        const OllamaModel quoted{"it's \"quoted\"", std::nullopt, true, OllamaModelLocation::local};
        const auto list = [](QList<OllamaModel> m) { return std::optional(OllamaModelList::models(std::move(m))); };
        // With no server to talk to, signing in would not help, so the address in the account
        // state is ignored and only the one notice is left.
        QTest::newRow("unreachable, signed out") << std::optional(OllamaModelList::unreachable())
                                                 << OllamaSignInState::signedOut(url)
                                                 << QStringList{"notice:Start Ollama, then reopen this page."};
        // The three rows for an empty list differ only in the account. With an address the notice
        // is followed by a sign-in row; without one the notice names the command to run instead;
        // signed in, the sentence about cloud models is dropped.
        QTest::newRow("empty, signed out with an address")
            << std::optional(OllamaModelList::empty()) << OllamaSignInState::signedOut(url)
            << QStringList{"notice:No Ollama models available \u2014 run ollama pull <model>. Cloud models also need a signed-in Ollama.",
                           "signin:" + url.toString()};
        QTest::newRow("empty, signed out") << std::optional(OllamaModelList::empty()) << OllamaSignInState::signedOut()
                                           << QStringList{"notice:No Ollama models available \u2014 run ollama pull <model>. Cloud models also need ollama signin."};
        QTest::newRow("empty, signed in") << std::optional(OllamaModelList::empty())
                                          << OllamaSignInState::signedIn({"ada", std::nullopt, std::nullopt})
                                          << QStringList{"notice:No Ollama models available \u2014 run ollama pull <model>"};
        // The account matters only once a cloud model is in the list, so being signed out goes
        // unmentioned here. A known size is joined to the name, as in "llama3:8b  ·  8B"; without
        // one the title is the bare name.
        QTest::newRow("local only, signed out: no notice")
            << list({llama, plain}) << OllamaSignInState::signedOut(url)
            << QStringList{"model:cube|llama3:8b  \u00B7  8B|Run llama3:8b locally in an agent panel",
                           "model:cube|tiny|tiny does not advertise tool calling \u2014 an agent will likely fail with it"};
        // One cloud model is enough to bring up the account notice, and it goes above the whole
        // list, ahead of the local models too.
        QTest::newRow("a cloud model, signed in")
            << list({llama, cloud}) << OllamaSignInState::signedIn({"ada", std::nullopt, std::nullopt})
            << QStringList{"notice:Cloud models use your Ollama account (ada), shared across Orlo identities. Cloud usage may be metered.",
                           "model:cube|llama3:8b  \u00B7  8B|Run llama3:8b locally in an agent panel",
                           "model:cloud|gpt-oss:120b-cloud  \u00B7  Cloud|Run gpt-oss:120b-cloud through Ollama Cloud \u2014 uses your Ollama account and may consume cloud usage"};
        // An address turns into a sign-in row right below the notice. Without one, as in the next
        // row of the table, the notice itself ends with the command, so the user is given one way
        // to sign in and not two.
        QTest::newRow("a cloud model, signed out with an address")
            << list({cloud}) << OllamaSignInState::signedOut(url)
            << QStringList{"notice:Signed out of Ollama \u2014 cloud models will fail at the first prompt.", "signin:" + url.toString(),
                           "model:cloud|gpt-oss:120b-cloud  \u00B7  Cloud|Run gpt-oss:120b-cloud through Ollama Cloud \u2014 uses your Ollama account and may consume cloud usage"};
        QTest::newRow("a cloud model, signed out")
            << list({cloud}) << OllamaSignInState::signedOut()
            << QStringList{"notice:Signed out of Ollama \u2014 cloud models will fail at the first prompt. Run ollama signin.",
                           "model:cloud|gpt-oss:120b-cloud  \u00B7  Cloud|Run gpt-oss:120b-cloud through Ollama Cloud \u2014 uses your Ollama account and may consume cloud usage"};
        // An unknown account is not treated as signed out: the notice says what cloud models
        // require and doesn't predict that they will fail.
        QTest::newRow("a cloud model, account unknown")
            << list({cloud}) << OllamaSignInState::unknown()
            << QStringList{"notice:Cloud models require ollama signin, shared across Orlo identities. Cloud usage may be metered.",
                           "model:cloud|gpt-oss:120b-cloud  \u00B7  Cloud|Run gpt-oss:120b-cloud through Ollama Cloud \u2014 uses your Ollama account and may consume cloud usage"};
        QTest::newRow("a name with quotes stays as it is")
            << list({quoted}) << OllamaSignInState::unknown()
            << QStringList{"model:cube|it's \"quoted\"|Run it's \"quoted\" locally in an agent panel"};
        // A list built from zero models yields no rows at all, not even a notice. Only
        // OllamaModelList::empty() brings the "No Ollama models available" text, so the two must
        // not be used for each other.
        QTest::newRow("a list without models") << list({}) << OllamaSignInState::unknown() << QStringList{};
    }

    void localModelRows()
    {
        QFETCH(std::optional<OllamaModelList>, models);
        QFETCH(OllamaSignInState, account);
        QFETCH(QStringList, expected);
        QStringList got;
        // Each row holds one of three alternatives, written with a prefix so that a notice can't
        // pass for a model with the same text.
        for (const LocalModelRow& row : NewPanelTrayRows::localModel(models, account)) {
            if (const auto* n = std::get_if<LocalModelRow::Notice>(&row.value))
                got << "notice:" + n->text;
            else if (const auto* s = std::get_if<LocalModelRow::SignIn>(&row.value))
                got << "signin:" + s->url.toString();
            else {
                // Whatever is neither a notice nor a sign-in is taken to be a model. Should the
                // variant gain a fourth alternative, std::get would throw here until the chain
                // handles it.
                const auto look = NewPanelTrayRows::presentation(std::get<LocalModelRow::Model>(row.value).model);
                got << "model:" + look.symbol + "|" + look.title + "|" + look.help;
            }
        }
        QCOMPARE(got, expected);
    }

    // Digits on screen: the keypad and held keys too; unnumbered digits pass on.
    // The local-model page over the real cache and a stand-in of the model
    // server: what the server and its account answer becomes the page's rows.
    void localModelsFromTheServer_data()
    {
        QTest::addColumn<QByteArray>("tags"); // empty: nothing listens
        QTest::addColumn<int>("meStatus");
        QTest::addColumn<QByteArray>("me");
        QTest::addColumn<QStringList>("expected");
        // The two answers of /api/me: signed in with a name, which ends up in the notice, and an
        // error whose signin_url becomes the address of the sign-in row. The rows below pair the
        // first with status 200 and the second with 401.
        const QByteArray in = R"j({"name":"ada","email":"ada@example.com"})j";
        const QByteArray out = R"j({"error":"unauthorized","signin_url":"https://ollama.com/connect?key=abc"})j";
        // The two literals join into one JSON document. The size "8B" is read from
        // details.parameter_size, and "tools" among the capabilities is what marks tool calling.
        const QByteArray mixed = R"j({"models":[{"name":"llama3:8b","details":{"parameter_size":"8B"},"capabilities":["completion","tools"]},)j"
                                 R"j({"name":"gpt-oss:120b-cloud","capabilities":["tools"]}]})j";
        QTest::newRow("local and cloud, signed in")
            << mixed << 200 << in
            << QStringList{"Cloud models use your Ollama account (ada), shared across Orlo identities. Cloud usage may be metered.",
                           "llama3:8b  \u00B7  8B", "gpt-oss:120b-cloud  \u00B7  Cloud"};
        // The account is signed out, but the only model is local, so the page shows just that
        // model.
        QTest::newRow("no tool calling, signed out")
            << QByteArray(R"j({"models":[{"name":"tiny","capabilities":["completion"]}]})j") << 401 << out
            << QStringList{"tiny"};
        // The answer holds nothing but the name, so the name alone has to be enough to recognise a
        // cloud model.
        QTest::newRow("cloud, signed out with an address")
            << QByteArray(R"j({"models":[{"name":"gpt-oss:120b-cloud"}]})j") << 401 << out
            << QStringList{"Signed out of Ollama \u2014 cloud models will fail at the first prompt.", "Sign in to Ollama\u2026",
                           "gpt-oss:120b-cloud  \u00B7  Cloud"};
        QTest::newRow("unreachable") << QByteArray() << 0 << QByteArray()
                                     << QStringList{"Start Ollama, then reopen this page."};
    }

    void localModelsFromTheServer()
    {
        QFETCH(QByteArray, tags);
        QFETCH(int, meStatus);
        QFETCH(QByteArray, me);
        QFETCH(QStringList, expected);
        test::FakeOllamaServer server;
        server.answers.insert("/api/tags", {200, tags});
        server.answers.insert("/api/me", {meStatus, me});
        QVERIFY(server.start());
        QString host = server.host();
        // Port 0 lets the system pick a free port. The number must be read while the socket still
        // listens; leaving the block destroys the socket, and connecting to that port is then
        // refused. The fake server runs in this case as well, but its address is not used.
        if (tags.isEmpty()) {
            QTcpServer closed; // a port nothing listens on once it closes
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        }
        OllamaModelsCache cache;
        cache.refresh(host);
        // The refresh runs in the background and asks for both the models and the account. Waiting
        // for a list and for nothing to be in flight makes sure that neither is read half done.
        QTRY_VERIFY_WITH_TIMEOUT(!cache.isInFlight() && cache.list(), 10000);

        NewPanelTrayInputs inputs;
        inputs.agents = AgentTrayRow::rows({});
        inputs.models = cache.list();
        inputs.account = cache.account();
        // No callbacks and no show(): the items follow from the inputs and the page alone, so this
        // test needs no window.
        NewPanelTray tray({});
        tray.setInputs(inputs);
        tray.setPage(Page::localModel());
        QStringList got;
        // The back row and the checkbox are there whatever the server says, so they are left out
        // and the expected lists hold only what came from the answers.
        for (const NewPanelTrayItem& item : tray.items())
            if (!item.isBack && item.kind != NewPanelTrayItem::Kind::launchAnyway)
                got << item.title;
        QCOMPARE(got, expected);
        // The pick hands the model as the server named it.
        for (const NewPanelTrayItem& item : tray.items())
            if (item.action.kind == NewPanelTrayAction::Kind::localModel)
                QVERIFY(item.title.startsWith(item.action.model.name));
    }

    void digitKeys()
    {
        Calls calls;
        NewPanelTray tray(calls.actions());
        NewPanelTrayInputs inputs;
        inputs.agents = rows(true, false);
        tray.setInputs(inputs);
        tray.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tray));
        // The tray takes the focus by itself once it is shown; the test never sets it. Without it,
        // digits typed by a user would go elsewhere.
        QTRY_VERIFY(tray.hasFocus());
        QTest::keyClick(&tray, Qt::Key_1);
        QTest::keyClick(&tray, Qt::Key_1, Qt::KeypadModifier);
        // A press without a release, followed by an event marked as auto-repeat, is what a held
        // key looks like. With the two clicks before it that makes four presses, and each one must
        // start a session.
        QTest::keyPress(&tray, Qt::Key_1, Qt::NoModifier, -1);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"), true);
        QApplication::sendEvent(&tray, &repeat);
        QCOMPARE(calls.log, (QStringList{"agent:claude-code", "agent:claude-code", "agent:claude-code", "agent:claude-code"}));
        // The agents page has three targets, so 4, 9 and 0 have none, and the other keys are not
        // digits. A QKeyEvent starts out accepted, so the tray has to ignore it for the key to
        // reach a parent. The event is built and sent by hand so that its accepted flag can be
        // read afterwards.
        for (Qt::Key key : {Qt::Key_4, Qt::Key_9, Qt::Key_0, Qt::Key_A, Qt::Key_Return, Qt::Key_Escape}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QKeySequence(key).toString());
            QApplication::sendEvent(&tray, &press);
            QVERIFY(!press.isAccepted());
        }
        // 2: Codex is missing, so its install page, and no callback.
        QSignalSpy pages(&tray, &NewPanelTray::pageChanged);
        QTest::keyClick(&tray, Qt::Key_2);
        QCOMPARE(tray.page(), Page::install(AgentID::codex, Origin::agents()));
        QCOMPARE(pages.size(), 1);
        QCOMPARE(calls.log.size(), 4);
        QVERIFY(tray.hasFocus());
        QVERIFY(!tray.pressDigit(1)); // nothing numbered here
        tray.setPage(Page::agents());
        QTest::keyClick(&tray, Qt::Key_3);
        QCOMPARE(tray.page(), Page::localModel());
        // What a digit does depends on the page: 2 meant Codex on the agents page and is the
        // Browser here. 3 has no target, so pressDigit() returns false and the browser entry stays
        // the last in the log.
        tray.setPage(Page::panels());
        QTest::keyClick(&tray, Qt::Key_2);
        QVERIFY(!tray.pressDigit(3));
        QCOMPARE(calls.log.last(), QStringLiteral("browser:none"));
    }

    // Every row is in reach of the keyboard: Tab walks through the page's
    // rows in order, Return picks the one that has the focus, on every
    // page (custom agents and the back row included).
    void everyRowByTheKeyboard()
    {
        Calls calls;
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        // A second place for the focus, ahead of the tray in the window. The tray must still get
        // the focus when the window opens, and Tab has somewhere to go outside the rows.
        auto* elsewhere = new QLineEdit(&window);
        auto* tray = new NewPanelTray(calls.actions(), &window);
        column->addWidget(elsewhere);
        column->addWidget(tray);
        NewPanelTrayInputs inputs;
        inputs.agents = rows(true, true);
        inputs.customAgents = customAgents();
        tray->setInputs(inputs);
        window.show();
        // Active and not merely exposed: QApplication::focusWidget() is null while no window of
        // the application is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(tray->hasFocus());
        // The title of the row that has the keyboard.
        const auto focused = [&]() -> QString {
            // itemWidgets() and items() run in parallel, so a widget's position in one finds its
            // item in the other. The tray itself and the line edit are in neither and give "(not a
            // row)".
            const int at = int(tray->itemWidgets().indexOf(QApplication::focusWidget()));
            return at < 0 ? QStringLiteral("(not a row)") : tray->items()[at].title;
        };
        const auto rowTitles = [&] {
            QStringList titles;
            for (const NewPanelTrayItem& item : tray->items())
                if (item.kind == NewPanelTrayItem::Kind::row)
                    titles << item.title;
            return titles;
        };
        // A new page's rows show once the event loop has turned.
        const auto tabTo = [&](const QString& title) {
            QTest::qWait(0);
            // The limit ends the loop when a row can't be reached by Tab, so the test fails
            // instead of hanging. The focus widget is asked for anew each time, as every Tab moves
            // it.
            for (int i = 0; i < 20 && focused() != title; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            return focused() == title;
        };
        QStringList reached;
        // The focus starts on the tray itself, so the first Tab must land on the first row. One
        // Tab per row and no more: a row that is skipped, out of order or takes two stops makes
        // the lists differ.
        for (int i = 0; i < rowTitles().size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << focused();
        }
        QCOMPARE(reached, rowTitles());

        QVERIFY(tabTo(QStringLiteral("Custom agents")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(tray->page(), Page::customAgents());
        QVERIFY(tabTo(QStringLiteral("Release Notes")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(tray->page(), Page::customAgent(firstId));
        QVERIFY(tabTo(QStringLiteral("Claude Code")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The log holds this one entry, so the two Returns before it turned pages without calling
        // anything.
        QCOMPARE(calls.log, QStringList{QStringLiteral("custom:Release Notes:claude-code")});
        // A back row, by the keyboard too.
        const auto back = std::find_if(tray->items().cbegin(), tray->items().cend(),
                                       [](const NewPanelTrayItem& item) { return item.isBack; });
        QVERIFY(back != tray->items().cend());
        // Launching left the tray on the custom agent's page, so the back row leads to the list of
        // custom agents. That row is titled with the agent's name, which is why it is found by
        // isBack first.
        QVERIFY(tabTo(back->title));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(tray->page(), Page::customAgents());
        // Digits still act with a row focused.
        tray->setPage(Page::agents());
        QVERIFY(tabTo(QStringLiteral("Custom agents")));
        // The key goes to the focused row, not to the tray, so the row has to let it through. The
        // row has no digit of its own; 2 still means Codex.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
        QCOMPARE(calls.log.last(), QStringLiteral("agent:codex"));
    }

    // Picks on the pages: a custom agent is launched by its id (two roles can
    // share a launch name), the reviewer page chooses the Reviewer's agent
    // and opens nothing, a local model goes with the checkbox's value.
    void picks()
    {
        Calls calls;
        NewPanelTray tray(calls.actions());
        NewPanelTrayInputs inputs;
        inputs.agents = rows(true, true);
        CustomAgent upper{firstId, "Reviewer", "first", "i", CustomAgentRuntime::claude, std::nullopt};
        CustomAgent lower{secondId, "reviewer", "second", "i", CustomAgentRuntime::claude, std::nullopt};
        // The names differ only in case and give the same slug, which is what makes this test
        // worth having: a lookup by slug could not tell the two apart, whereas the id can.
        QCOMPARE(upper.slug(), lower.slug());
        inputs.customAgents = {upper, lower};
        inputs.models = OllamaModelList::models({{"llama3:8b", std::nullopt, true, OllamaModelLocation::local}});
        tray.setInputs(inputs);
        tray.setPage(Page::customAgent(firstId));
        // The items are back, description, "Run with", Claude Code, Codex. So the last one is
        // Codex and position 3 is Claude Code. The logged name "Reviewer" with a capital shows
        // that the first of the two agents was launched.
        tray.perform(tray.items().last().action); // Codex, after the preferred Claude Code
        tray.perform(tray.items()[3].action);
        QCOMPARE(calls.log, (QStringList{"custom:Reviewer:codex", "custom:Reviewer:claude-code"}));
        tray.setPage(Page::reviewer());
        // Position 2 is Claude Code, after the back row and the header. The choice goes to its own
        // callback, and the tray stays on the page.
        tray.perform(tray.items()[2].action);
        QCOMPARE(calls.log.last(), QStringLiteral("reviewer:claude-code"));
        QCOMPARE(tray.page(), Page::reviewer());
        tray.setPage(Page::localModel());
        // Position 1 is the model itself, as a lone local model brings no notice above it. Picked
        // first with the box unticked and again below with it ticked, it gives the two log entries
        // without and with ":anyway".
        tray.perform(tray.items()[1].action);
        tray.setLaunchAnyway(true);
        tray.setPage(Page::agents());
        tray.setPage(Page::localModel()); // the box keeps its value across pages
        QVERIFY(tray.launchAnyway());
        tray.perform(tray.items()[1].action);
        // The first three entries are the two custom agent launches and the reviewer choice from
        // above.
        QCOMPARE(calls.log.mid(3), (QStringList{"model:llama3:8b", "model:llama3:8b:anyway"}));
    }

    // The install page: copy, "Check again" disabled while the look runs and
    // enabled after a look that found nothing; a look that finds the agent
    // turns the page back to where it came from.
    void installPage()
    {
        Calls calls;
        NewPanelTray tray(calls.actions());
        NewPanelTrayInputs inputs;
        inputs.agents = rows(true, false);
        tray.setInputs(inputs);
        tray.setPage(Page::install(AgentID::codex, Origin::reviewer()));
        tray.resize(220, 200);
        tray.show();
        AgentInstallGuide* guide = tray.installGuide();
        QVERIFY(guide);
        QCOMPARE(guide->commandLabel()->text(), QStringLiteral("npm install -g @openai/codex"));
        // Puts other text on the clipboard first, so that the comparison can't succeed with
        // something left there by an earlier run.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        guide->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("npm install -g @openai/codex"));
        QTRY_VERIFY(!guide->graphicsEffect()); // unfurled
        shoot(tray, "tray-install");

        guide->checkAgainButton()->click();
        QCOMPARE(calls.log, QStringList{"recheck"});
        QVERIFY(tray.isRechecking());
        // The completion has not been called yet, so the recheck is still under way and the button
        // stays disabled. This keeps a second recheck from starting on top of the first.
        QVERIFY(!guide->checkAgainButton()->isEnabled());
        guide->checkAgainButton()->click(); // disabled: nothing
        QCOMPARE(calls.log.size(), 1);
        // The completion only ends the recheck. What was found arrives separately through
        // setInputs(), and as no new inputs came, the page stays and the button can be used again.
        calls.pendingRecheck(); // nothing found
        QVERIFY(!tray.isRechecking());
        QVERIFY(guide->checkAgainButton()->isEnabled());
        QCOMPARE(tray.page(), Page::install(AgentID::codex, Origin::reviewer()));

        guide->checkAgainButton()->click();
        inputs.agents = rows(true, true);
        QSignalSpy pages(&tray, &NewPanelTray::pageChanged);
        // The new inputs alone turn the page, before the completion has run. The page was opened
        // from the reviewer, so it goes back there, with a single pageChanged. The guide is not
        // touched from here on, as its page has been left.
        tray.setInputs(inputs);
        QCOMPARE(tray.page(), Page::reviewer());
        QCOMPARE(pages.size(), 1);
        // The completion can arrive late, when the install page is no longer shown. It still has
        // to clear the rechecking state, or the tray would look busy for good.
        calls.pendingRecheck(); // the look ends after the page moved on
        QVERIFY(!tray.isRechecking());
    }

    // The first showing unfurls the rows (each late by its index); a page
    // switched to later shows them in place.
    void entrance()
    {
        Calls calls;
        NewPanelTray tray(calls.actions());
        NewPanelTrayInputs inputs;
        inputs.agents = rows(true, false);
        inputs.customAgents = customAgents();
        inputs.showsPageSwitch = true;
        tray.setInputs(inputs);
        QVERIFY(!tray.hasAppeared());
        tray.resize(220, 160);
        tray.show();
        QVERIFY(tray.hasAppeared());
        // Checked right after show(), before the event loop has turned. The last row has the
        // longest delay, so it must still carry the effect that the entrance uses.
        QVERIFY(tray.itemWidgets().last()->graphicsEffect());
        QTRY_VERIFY(std::none_of(tray.itemWidgets().cbegin(), tray.itemWidgets().cend(),
                                 [](QWidget* w) { return w->graphicsEffect(); }));
        shoot(tray, "tray-agents");
        tray.setPage(Page::customAgents());
        // No waiting this time: the entrance has been played, so the rows of the new page must be
        // free of effects at once. The focus has to survive the change of page as well, or the
        // digits would stop working.
        QVERIFY(std::none_of(tray.itemWidgets().cbegin(), tray.itemWidgets().cend(),
                             [](QWidget* w) { return w->graphicsEffect(); }));
        QVERIFY(tray.hasFocus());
        shoot(tray, "tray-custom-agents");
        tray.setPage(Page::customAgent(firstId));
        shoot(tray, "tray-custom-agent");
        NewPanelTrayInputs local = inputs;
        // One local and one cloud model with a signed-out account fill the page with its notice,
        // sign-in row and both kinds of model row. The tray is made taller for the picture, as
        // that is more than the other pages show.
        local.models = OllamaModelList::models({{"llama3:8b", QStringLiteral("8B"), true, OllamaModelLocation::local},
                                                 {"gpt-oss:120b-cloud", std::nullopt, true, OllamaModelLocation::cloud}});
        local.account = OllamaSignInState::signedOut(QUrl("https://ollama.com/connect"));
        tray.setInputs(local);
        tray.setPage(Page::localModel());
        tray.resize(220, 260);
        shoot(tray, "tray-local-models");
    }

    void newTrayButton()
    {
        // With the first flag off, the second gives 0.09, the third 0.06 and both together 0.11,
        // so the values are looked up by case and not added, which would give 0.15. With all three
        // off nothing is filled.
        QCOMPARE(NewTrayButton::fillOpacity(true, true, false), 0.14);
        QCOMPARE(NewTrayButton::fillOpacity(false, true, true), 0.11);
        QCOMPARE(NewTrayButton::fillOpacity(false, true, false), 0.09);
        QCOMPARE(NewTrayButton::fillOpacity(false, false, true), 0.06);
        QCOMPARE(NewTrayButton::fillOpacity(false, false, false), 0.0);
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        auto* agent = new NewTrayButton("Agent", "Ctrl+Shift+O", &row);
        auto* panel = new NewTrayButton("Panel", "Ctrl+Shift+P", &row);
        // Only one of the two is selected, so the picture shows both looks side by side.
        agent->setSelected(true);
        layout->addWidget(agent);
        layout->addWidget(panel);
        row.show();
        shoot(row, "new-tray-buttons");
    }

    // A blank name creates nothing and keeps the sheet open; a name reaches
    // the creator as typed, once, whether Return or the button commits it;
    // Escape creates nothing whatever the field holds.
    void newWorkstreamSheet()
    {
        QStringList created;
        // Opens a sheet that notes each name it creates. The list is captured by reference and
        // declared first, so it outlives the sheets.
        const auto make = [&](bool fromAddFolder) {
            auto* sheet = new NewWorkstreamSheet(QStringLiteral("Bob's app"), fromAddFolder,
                                                 [&](const QString& name) { created << name; });
            // Closing deletes the sheet, which sets the QPointer to null; that is how the test
            // sees that it closed. Qt defers the deletion to the event loop, hence the
            // QTRY_VERIFY(!sheet) after each closing step.
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->show();
            return QPointer<NewWorkstreamSheet>(sheet);
        };
        QPointer<NewWorkstreamSheet> sheet = make(false);
        QCOMPARE(sheet->windowTitle(), QStringLiteral("New Workstream"));
        QVERIFY(!sheet->findChildren<QLabel*>().isEmpty());
        const QStringList texts = [&] {
            QStringList all;
            for (const QLabel* label : sheet->findChildren<QLabel*>())
                all << label->text();
            return all;
        }();
        // The project's name goes into the sentence as it is, with its apostrophe and no escaping.
        QVERIFY(texts.contains(QStringLiteral("A separate card on Bob's app's folder, for one long-running piece of work.")));
        // Three spaces: the field isn't empty, but the name is blank. The button must be disabled
        // and Return must not get round it, so both ways of committing are tried.
        QTest::keyClicks(sheet->nameField(), QStringLiteral("   "));
        QVERIFY(!sheet->createButton()->isEnabled());
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(created.isEmpty());
        // The spaces around the name are kept on purpose: blankness is judged without them, but
        // the creator gets the text untouched. The comparison with the whole list also shows that
        // Return commits once and doesn't press the button as well.
        sheet->nameField()->setText(QStringLiteral("  parser work "));
        QVERIFY(sheet->createButton()->isEnabled());
        shoot(*sheet, "new-workstream");
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        QTRY_VERIFY(!sheet);
        QCOMPARE(created, QStringList{QStringLiteral("  parser work ")});

        sheet = make(true);
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Bob's app is already in this Space"));
        sheet->nameField()->setText(QStringLiteral("docs"));
        // The field holds a valid name at this point, so the count staying at 1 shows that Escape
        // throws it away instead of committing it. This sheet is opened with fromAddFolder set,
        // which gives it the other title.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet);
        QCOMPARE(created.size(), 1);

        sheet = make(false);
        sheet->nameField()->setText(QStringLiteral("release"));
        sheet->createButton()->click();
        QTRY_VERIFY(!sheet);
        QCOMPARE(created.last(), QStringLiteral("release"));
    }
};

// Creates the application object and runs the slots of the class. As the class with Q_OBJECT is
// defined in this .cpp, the generated .moc has to be included below it, or its meta-object would
// be missing at link time.
QTEST_MAIN(NewPanelTrayTest)
#include "tst_NewPanelTray.moc"
