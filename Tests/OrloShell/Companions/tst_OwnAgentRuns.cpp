// The application's own headless runs with the real agents against the model
// stand-in: they leave no session behind, so nothing of theirs reaches the
// session index, search, history or resume; a quit ends the runs in flight
// by their process group and starts none.

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/State/CompanionRuns.h"
#include "OrloShell/Companions/UtilityAgentService.h"
#include "OrloShell/Launch/HeadlessAgent.h"
#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

// The environment is asked of the home at each run through a reference, so the home must outlive
// the service. The program path is looked up once and copied.
UtilityAgentService serviceFor(const AgentHome& home)
{
    UtilityAgentService service = UtilityAgentService::standard();
    service.environment = [&home] { return home.environment(); };
    const QString program = AgentHome::program(home.agent());
    service.locate = [program](const AgentDescriptor&) { return std::optional<QString>(program); };
    return service;
}

// Claude Code gets a claimed companion session id, while Codex gets a file path for its receipt.
// The caller's receipt path is therefore unused for Claude Code.
UtilityAgentService::Request requestFor(const AgentHome& home, const QString& receipt)
{
    UtilityAgentService::Request request;
    request.task = UtilityAgentPolicy::Task::organizeNote;
    request.choice = {home.agent(), home.configDir()};
    request.prompt = QStringLiteral("Tidy this note: parser notes.");
    request.currentDirectory = home.projectDir();
    if (home.agent() == AgentID::claudeCode)
        request.companionSessionId = CompanionRuns::shared().claim();
    else
        request.receiptPath = receipt;
    return request;
}

// Lists files at any depth. A folder that does not exist gives an empty list too, so a run that
// never created its transcript folder also passes.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

} // namespace

class OwnAgentRunsTest : public QObject {
    Q_OBJECT

private slots:
    void aRunLeavesNoSessionBehind_data();
    void aRunLeavesNoSessionBehind();
    void aQuitEndsTheRunsInFlightAndStartsNone();
};

void OwnAgentRunsTest::aRunLeavesNoSessionBehind_data()
{
    QTest::addColumn<AgentID>("agent");
    QTest::newRow("Claude Code") << AgentID::claudeCode;
    QTest::newRow("Codex") << AgentID::codex;
}

void OwnAgentRunsTest::aRunLeavesNoSessionBehind()
{
    QFETCH(AgentID, agent);
    QVERIFY2(!AgentHome::program(agent).isEmpty(), qPrintable(AgentHome::missingProgramMessage(agent)));
    ModelApiStandIn model;
    QVERIFY(model.listen());
    // Used for whatever requests have no reply of their own, so the test need not know how many an
    // agent sends.
    model.setFallback(Reply::message(QStringLiteral("Parser notes, tidied.")));
    AgentHome home(agent, model.baseUrl());
    QVERIFY(home.isValid());
    QTemporaryDir scratch;
    const QString receipt = scratch.filePath(QStringLiteral("receipt.txt"));

    const UtilityAgentService::Outcome outcome = serviceFor(home).run(requestFor(home, receipt));
    const auto* result = std::get_if<HeadlessAgent::Result>(&outcome);
    QVERIFY(result);
    QVERIFY2(result->exitStatus == 0, qPrintable(result->stderr));
    // Without this, an agent that stopped before asking the model would also leave no files, and
    // the check at the end would prove nothing.
    QVERIFY(!model.conversationRequests().isEmpty());
    // Reads the reply in the way that fits the agent, from the outcome or the receipt file.
    const std::optional<QString> text = UtilityAgentService::receipt(outcome, agent, receipt);
    QVERIFY(text && text->contains(QStringLiteral("Parser notes, tidied.")));
    // No transcript or rollout: there is no session to list.
    QCOMPARE(filesUnder(home.transcriptRoot()), QStringList());
}

// A run whose model never answers is ended at once when the application
// quits, and the next run is refused before it starts.
void OwnAgentRunsTest::aQuitEndsTheRunsInFlightAndStartsNone()
{
    QVERIFY2(!AgentHome::program(AgentID::claudeCode).isEmpty(),
             qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
    ModelApiStandIn model;
    QVERIFY(model.listen());
    // The reply is held back for 120 s, far beyond the 4 s allowed below, so the run can end in
    // time only by being stopped.
    model.replyToEverything(Reply::message(QStringLiteral("Too late.")).after(120000));
    AgentHome home(AgentID::claudeCode, model.baseUrl());
    QVERIFY(home.isValid());
    const UtilityAgentService service = serviceFor(home);

    std::optional<UtilityAgentService::Outcome> slow;
    std::atomic<bool> ended = false;
    // The run blocks until its program ends, so it needs a thread of its own while the test plays
    // the quit.
    std::thread run([&] {
        slow = service.run(requestFor(home, {}));
        ended = true;
    });
    // Waits until the model has been asked, so the quit meets a run that is waiting for its answer
    // and not one that is still starting.
    const bool asked = model.waitForRequest(
        [](const ModelApiStandIn::Request& request) { return request.api == ModelApiStandIn::Api::messages; }, 60000);
    QCOMPARE(HeadlessAgent::runsInFlight(), 1);

    QElapsedTimer quit;
    quit.start();
    HeadlessAgent::endAllAndRefuse();
    // The quit's wait for the programs it stopped is 4 s.
    QTRY_VERIFY_WITH_TIMEOUT(ended.load(), 4000);
    // The outcome is written by that thread, so it is read after the join.
    run.join();
    QVERIFY(asked);
    QCOMPARE(HeadlessAgent::runsInFlight(), 0);
    const auto* result = std::get_if<HeadlessAgent::Result>(&*slow);
    // A stopped run still returns a result, with a non-zero exit status; a refused one, below,
    // returns a failure instead.
    QVERIFY(result && result->exitStatus != 0);

    const qsizetype requests = model.requests().size();
    const UtilityAgentService::Outcome refused = service.run(requestFor(home, {}));
    QVERIFY(std::holds_alternative<UtilityAgentService::Failure>(refused));
    // No new request reached the model, so the refusal came before any program could ask it
    // something.
    QCOMPARE(model.requests().size(), requests);
    // The refusal holds for the whole process and not for one service, so it is lifted again for
    // runs that come later.
    HeadlessAgent::acceptRuns();
}

QTEST_GUILESS_MAIN(OwnAgentRunsTest)
#include "tst_OwnAgentRuns.moc"
