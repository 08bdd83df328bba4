// The answer to an agent's menu is typed once the menu has stood still, and
// typed once more only when the agent drew nothing after it.

#include "OrloShell/Controller/PromptAnswerTyper.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace orlo;

namespace {

const QString panel = QStringLiteral("panel");

// One panel's screen, the keys typed into it, and whether its menu stands.
struct FakePanel {
    quint64 changes = 0;
    QElapsedTimer changedAt;
    bool menuStands = true;
    QStringList typed;

    FakePanel() { changedAt.start(); }
    // The agent draws: the screen changes now.
    void draw()
    {
        ++changes;
        changedAt.start();
        backdate = 0;
    }
    // The screen has shown what it shows for this long already.
    void stillFor(qint64 milliseconds) { backdate = milliseconds; }
    qint64 backdate = 0;

    void attach(PromptAnswerTyper& typer)
    {
        PromptAnswerTyper::Services& services = typer.services();
        services.screen = [this](const QString&) {
            return std::optional(PromptAnswerTyper::Screen{changes, changedAt.elapsed() + backdate});
        };
        services.type = [this](const QString&, const QString& key) { typed.append(key); };
        services.settleMs = 150;
        services.longestWaitMs = 600;
        services.confirmMs = 400;
        services.pollMs = 10;
    }
};

} // namespace

class PromptAnswerTyperTest : public QObject {
    Q_OBJECT

private slots:
    // A menu that has stood still gets the key at once; one just drawn gets
    // it once the screen has stood still, and a screen that never does gets
    // it after the longest wait.
    void typedOnceTheMenuStands()
    {
        FakePanel settled;
        PromptAnswerTyper first;
        settled.attach(first);
        settled.stillFor(1000);
        first.answer(panel, "1", [&] { return settled.menuStands; });
        QCOMPARE(settled.typed, QStringList{"1"});

        FakePanel fresh;
        PromptAnswerTyper second;
        fresh.attach(second);
        fresh.draw();
        second.answer(panel, "1", [&] { return fresh.menuStands; });
        QVERIFY(fresh.typed.isEmpty());
        QTRY_COMPARE(fresh.typed, QStringList{"1"});

        FakePanel animated;
        PromptAnswerTyper third;
        animated.attach(third);
        QTimer redraw;
        connect(&redraw, &QTimer::timeout, this, [&] { animated.draw(); });
        redraw.start(20);
        QElapsedTimer waited;
        waited.start();
        third.answer(panel, "2", [&] { return animated.menuStands; });
        QTRY_COMPARE(animated.typed, QStringList{"2"});
        QVERIFY(waited.elapsed() >= third.services().longestWaitMs);
    }

    // Nothing is typed into a menu that went (answered by the user, or
    // another in its place) before the key could be typed.
    void nothingTypedOnceTheMenuWent()
    {
        FakePanel fake;
        PromptAnswerTyper typer;
        fake.attach(typer);
        fake.draw();
        typer.answer(panel, "1", [&] { return fake.menuStands; });
        fake.menuStands = false;
        QTRY_VERIFY(!typer.isPending(panel));
        QTest::qWait(typer.services().settleMs * 2);
        QVERIFY(fake.typed.isEmpty());
    }

    void typedAgainOnlyWhenNothingWasDrawn_data()
    {
        QTest::addColumn<bool>("agentDraws");
        QTest::addColumn<QStringList>("typed");
        QTest::newRow("the agent took the key") << true << QStringList{"1"};
        QTest::newRow("the key went nowhere") << false << QStringList{"1", "1"};
    }

    // After the key, a screen the agent did not touch at all means the key
    // was lost: typed once more, and never a third time.
    void typedAgainOnlyWhenNothingWasDrawn()
    {
        QFETCH(bool, agentDraws);
        QFETCH(QStringList, typed);
        FakePanel fake;
        PromptAnswerTyper typer;
        fake.attach(typer);
        fake.stillFor(1000);
        typer.answer(panel, "1", [&] { return fake.menuStands; });
        QCOMPARE(fake.typed, QStringList{"1"});
        if (agentDraws)
            fake.draw();
        QTRY_VERIFY_WITH_TIMEOUT(!typer.isPending(panel), 10000);
        QCOMPARE(fake.typed, typed);
    }

    // A second answer before the first was typed takes its place.
    void aNewAnswerReplacesAPendingOne()
    {
        FakePanel fake;
        PromptAnswerTyper typer;
        fake.attach(typer);
        fake.draw();
        typer.answer(panel, "1", [&] { return fake.menuStands; });
        typer.answer(panel, "3", [&] { return fake.menuStands; });
        QTRY_VERIFY(!fake.typed.isEmpty());
        QCOMPARE(fake.typed.first(), QStringLiteral("3"));
        QVERIFY(!fake.typed.contains(QStringLiteral("1")));
    }
};

QTEST_GUILESS_MAIN(PromptAnswerTyperTest)
#include "tst_PromptAnswerTyper.moc"
