#pragma once

#include "InMemoryPanelTools.h"

#include "OrloCore/Messages/PanelMessageStore.h"
#include "OrloShell/PanelTools/PanelToolService.h"

#include "Support/GitFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

namespace orlo {

// How QCOMPARE shows a result.
inline char* toString(const PanelToolResult& result)
{
    return QTest::toString(QString(result.isError ? "failed: " : "ok: ") + result.text);
}

} // namespace orlo

namespace orlo::test {

// A workspace for the panel tools over real folders:
//   space 1: project P1 "app" (a git repository with a worktree on branch
//            "fix"): agent A1 (session S1), agent A2 forked from A1 (Codex,
//            working in the worktree), shell T1, browser B1;
//            workstream W1 "docs" of P1: agent A3 (session S3);
//   space 2: project P2 "other" (another repository): agent C1 forked from A1;
//            project P3 "plain" (a folder that is no repository): agent A4,
//            exited, without a session.
// Each agent panel's token is "t" + its id. Every hook records what it got.
struct PanelToolFixture {
    QString repo;
    QString worktree;
    QString other;
    QString plain;
    QTemporaryDir scratch;
    InMemoryPanelTools controller;
    std::unique_ptr<PanelToolService> service;
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 30), Qt::UTC);

    QList<NextProposal> nextProposals;
    QList<NextRemoval> nextRemovals;
    QList<ForkRequest> forks;
    QList<BriefProposal> briefs;
    QList<MemoryCheckpoint> checkpoints;
    QStringList declined;
    QList<MemoryRetrievalRequest> retrievals;
    QList<PanelContextReport> reports;
    QStringList posted;
    QSet<QString> held;
    Result<QList<QueueItem>> queue = QList<QueueItem>{};
    Result<MemoryCaptureReceipt> captureReceipt = MemoryCaptureReceipt{};

    PanelToolFixture()
    {
        // The folders are made once per test program and shared.
        static GitFixture git;
        static const QString shared = [] {
            const QString made = git.createRepository("app");
            GitFixture::addWorktree(made, made + "/.claude/worktrees/fix", "fix");
            git.createRepository("other");
            QDir().mkpath(git.path("plain"));
            return made;
        }();
        repo = shared;
        worktree = repo + "/.claude/worktrees/fix";
        other = git.path("other");
        plain = git.path("plain");

        Panel a1 = agent("A1", repo, "S1");
        Panel a2 = agent("A2", worktree, std::nullopt, "A1");
        a2.agentId = AgentID::codex;
        a2.title = "codex";
        Panel shell{"T1", PanelKind::shell, "zsh"};
        Panel page{"B1", PanelKind::browser, "localhost"};
        page.url = "http://localhost:5173/";
        Project app{"P1", "app", repo, {a1, a2, shell, page}};
        Project docs{"W1", "docs", repo, {agent("A3", repo, "S3")}};
        docs.parentProjectId = "P1";
        controller.addSpace({app, docs});
        Project second{"P2", "other", other, {agent("C1", other, "SC", "A1")}};
        Project third{"P3", "plain", plain, {agent("A4", plain, std::nullopt)}};
        controller.addSpace({second, third});
        for (const QString id : {"A1", "A2", "A3", "C1", "A4"})
            controller.grant("t" + id, id);
        controller.livePanels = {"A1", "A2", "A3", "C1"};

        PanelToolHooks& hooks = controller.hookSet;
        hooks.onNextProposed = [this](const NextProposal& p) { nextProposals.append(p); };
        hooks.performNextListing = [this](std::function<void(Result<QList<QueueItem>>)> done) { done(queue); };
        hooks.onNextRemovalProposed = [this](const NextRemoval& r) { nextRemovals.append(r); };
        hooks.onForkRequested = [this](const ForkRequest& f) { forks.append(f); };
        hooks.onBriefProposed = [this](const BriefProposal& b) { briefs.append(b); };
        hooks.onMemoryCaptured = [this](const MemoryCheckpoint& c, std::function<void(Result<MemoryCaptureReceipt>)> done) {
            checkpoints.append(c);
            done(captureReceipt);
        };
        hooks.onMemoryDeclined = [this](const QString& id) { declined.append(id); };
        hooks.performMemoryRetrieval = [this](const MemoryRetrievalRequest& r, std::function<void(MemoryRetrievalOutcome)> done) {
            retrievals.append(r);
            done(MemoryRetrievalOutcome::ok("retrieved"));
        };
        hooks.onPanelContextReported = [this](const PanelContextReport& r) { reports.append(r); };
        PanelMessageStoreError error;
        hooks.panelMessageStore = PanelMessageStore::open(scratch.filePath("index.sqlite3"), error);
        hooks.onPanelMessagePosted = [this](const QString& id) { posted.append(id); };
        hooks.isPanelMessageHeld = [this](const QString& id) { return held.contains(id); };

        PanelToolService::Services services = PanelToolService::Services::defaults();
        services.clock = Clock::fixed(now);
        service = std::make_unique<PanelToolService>(&controller, scratch.filePath("workstreams"), services);
    }

    static Panel agent(const QString& id, const QString& cwd, const std::optional<QString>& session,
                       const std::optional<QString>& parent = std::nullopt)
    {
        Panel panel{id, PanelKind::agent, "claude"};
        panel.cwd = cwd;
        panel.sessionId = session;
        panel.parentPanelId = parent;
        return panel;
    }

    // Performs a call for a panel (by its id) and waits for the answer.
    PanelToolOutcome outcome(const PanelToolCall& call, const QString& panelId = "A1")
    {
        std::optional<PanelToolOutcome> answer;
        service->perform(call, "t" + panelId, [&](PanelToolOutcome o) { answer = std::move(o); });
        QElapsedTimer clock;
        clock.start();
        while (!answer && clock.elapsed() < 20000)
            QTest::qWait(5);
        if (!answer)
            return {PanelToolResult::failed("no answer"), {}};
        return *answer;
    }
    PanelToolResult perform(const PanelToolCall& call, const QString& panelId = "A1") { return outcome(call, panelId).result; }
};

} // namespace orlo::test
