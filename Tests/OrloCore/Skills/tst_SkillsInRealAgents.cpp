#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Skills/Skill.h"
#include "OrloCore/Skills/SkillMigration.h"
#include "OrloCore/Skills/SkillProjection.h"
#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"
#include "Support/SkillTree.h"
#include "Support/TestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

Q_DECLARE_METATYPE(orlo::AgentID)

namespace {

constexpr int patience = 90000;

// Runs the agent once, headless, with one prompt; its standard error when it failed.
QByteArray runOnce(const AgentHome& home, const QMap<QString, QString>& extraEnvironment = {})
{
    QProcess process;
    process.setProgram(AgentHome::program(home.agent()));
    process.setArguments(home.agent() == AgentID::claudeCode ? QStringList{"-p", "--", "Say hello."}
                                                             : QStringList{"exec", "--skip-git-repo-check", "Say hello."});
    process.setWorkingDirectory(home.projectDir());
    QMap<QString, QString> environment = home.environment();
    for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());
    QStringList list;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        list << it.key() + "=" + it.value();
    process.setEnvironment(list);
    process.start();
    if (!process.waitForStarted(10000))
        return "did not start";
    process.closeWriteChannel();
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, patience);
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    const QByteArray errors = process.readAllStandardError();
    return errors.isEmpty() ? QByteArray("failed") : errors;
}

// The first conversation request since `from`, as text.
QString firstRequestSince(const ModelApiStandIn& model, qsizetype from)
{
    const QList<ModelApiStandIn::Request> turns = model.conversationRequests();
    return turns.size() > from ? QString::fromUtf8(turns.at(from).body) : QString();
}

void writeSkill(const QString& folder, const QString& name, const QString& description)
{
    writeFile(folder + "/SKILL.md", QStringLiteral("---\nname: %1\ndescription: %2\n---\n\nFollow the steps.\n").arg(name, description).toUtf8());
}

} // namespace

// A library skill switched on for a scope reaches the real agent running
// there, and only there: it is listed with its description in the first
// request the agent sends to its model.
class SkillsInRealAgentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reachesTheAgent_data()
    {
        QTest::addColumn<AgentID>("agent");
        QTest::newRow("Claude Code") << AgentID::claudeCode;
        QTest::newRow("Codex") << AgentID::codex;
    }

    void reachesTheAgent()
    {
        QFETCH(AgentID, agent);
        QVERIFY2(!AgentHome::program(agent).isEmpty(), qPrintable(AgentHome::missingProgramMessage(agent)));
        ModelApiStandIn model;
        QVERIFY(model.listen());
        model.setFallback(ModelApiStandIn::Reply::message("Hello."));
        AgentHome home(agent, model.baseUrl());
        QVERIFY(home.isValid());
        const AgentDescriptor& descriptor = AgentRegistry::descriptor(agent);
        const SkillRoots roots = SkillRoots::under(home.home());
        const QString pdf = "Splits PDF files into pages qz7", other = "Formats tables wx4";
        writeSkill(roots.library + "/pdf-tools", "pdf-tools", pdf);
        writeSkill(roots.library + "/table-kit", "table-kit", other);
        const SkillScope system{SkillScopeKind::system(), agent}, space{SkillScopeKind::space("work"), agent},
            project{SkillScopeKind::project(home.projectDir()), agent};

        if (agent == AgentID::codex) {
            // Codex's first run writes its built-in skills into ~/.codex/skills/.system.
            QVERIFY2(runOnce(home).isEmpty(), "first run");
            QVERIFY(QFileInfo(home.configDir() + "/skills/.system").isDir());
        }

        // System scope: on is listed, switched on and off again is not.
        QCOMPARE(SkillProjection::enable("pdf-tools", system, roots, descriptor), std::nullopt);
        QCOMPARE(SkillProjection::enable("table-kit", system, roots, descriptor), std::nullopt);
        QCOMPARE(SkillProjection::disable("table-kit", system, roots, descriptor), std::nullopt);
        qsizetype seen = model.conversationRequests().size();
        QByteArray errors = runOnce(home);
        QVERIFY2(errors.isEmpty(), errors.constData());
        QString request = firstRequestSince(model, seen);
        QVERIFY2(request.contains("pdf-tools") && request.contains(pdf), qPrintable(request.left(2000)));
        QVERIFY(!request.contains(other));
        // The built-in skills listed at home, by their descriptions.
        QStringList builtinsAtHome;
        QDirIterator builtins(home.configDir() + "/skills/.system", QDir::Dirs | QDir::NoDotAndDotDot);
        while (builtins.hasNext()) {
            const std::optional<Skill> skill = Skill::read(builtins.next(), SkillSource::builtin(agent));
            if (skill && !skill->description.isEmpty() && request.contains(skill->description.left(40)))
                builtinsAtHome << skill->description.left(40);
        }

        // A space: its identity's agent folder, seeded the way new identities
        // are (its skills folder a link to the home one), then given its own.
        const QString identityDir = roots.identities + "/work/" + rawValue(agent);
        QDir().mkpath(identityDir);
        for (const QString& file : {QString("settings.json"), QString("config.toml")}) {
            if (QFileInfo::exists(home.configDir() + "/" + file))
                QFile::copy(home.configDir() + "/" + file, identityDir + "/" + file);
        }
        if (agent == AgentID::claudeCode)
            QFile::copy(home.home() + "/.claude.json", identityDir + "/.claude.json");
        QVERIFY(QFile::link(home.configDir() + "/skills", identityDir + "/skills"));
        QCOMPARE(SkillProjection::enable("pdf-tools", space, roots, descriptor), SkillProjectionError::unconvertedScope(identityDir + "/skills"));
        QVERIFY(*SkillMigration::convertScope(space, roots, descriptor));
        // Every library skill is on after the conversion; table-kit goes off here,
        // and pdf-tools goes off at home, which this space no longer sees.
        QCOMPARE(SkillProjection::disable("table-kit", space, roots, descriptor), std::nullopt);
        QCOMPARE(SkillProjection::enable("table-kit", system, roots, descriptor), std::nullopt);
        QCOMPARE(SkillProjection::disable("pdf-tools", system, roots, descriptor), std::nullopt);
        const QString variable = *descriptor.configDirEnvVar;
        seen = model.conversationRequests().size();
        errors = runOnce(home, {{variable, identityDir}});
        QVERIFY2(errors.isEmpty(), errors.constData());
        request = firstRequestSince(model, seen);
        QVERIFY2(request.contains(pdf), qPrintable(request.left(2000)));
        QVERIFY(!request.contains(other));
        if (agent == AgentID::codex) {
            // The built-in skills Codex lists at home still reach it through the ".system" link.
            QCOMPARE(SkillTree::readLink(identityDir + "/skills/.system"), home.configDir() + "/skills/.system");
            QVERIFY(!builtinsAtHome.isEmpty());
            for (const QString& description : builtinsAtHome)
                QVERIFY2(request.contains(description), qPrintable(description));
        }

        // A project: on for the project, off at home.
        QCOMPARE(SkillProjection::disable("table-kit", system, roots, descriptor), std::nullopt);
        QCOMPARE(SkillProjection::enable("table-kit", project, roots, descriptor), std::nullopt);
        seen = model.conversationRequests().size();
        errors = runOnce(home);
        QVERIFY2(errors.isEmpty(), errors.constData());
        request = firstRequestSince(model, seen);
        QVERIFY2(request.contains(other), qPrintable(request.left(2000)));
        QVERIFY(!request.contains(pdf));
    }
};

QTEST_GUILESS_MAIN(SkillsInRealAgentsTest)
#include "tst_SkillsInRealAgents.moc"
