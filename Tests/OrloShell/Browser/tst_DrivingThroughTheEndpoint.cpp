#include "Support/LogLines.h"
#include "Support/LoopbackSite.h"
#include "Support/Shell/DrivenChromium.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace orlo;

// Playwright, as an agent's browser tools run it, driving a real chromium
// page through the endpoint and the router.
class DrivingThroughTheEndpointTest : public QObject {
    Q_OBJECT

private slots:
    void playwrightDrivesThePageAndNothingElse();
};

namespace {

const char* pageHtml = "<!doctype html><title>Drive test</title>"
                       "<input id=secret type=password><button id=go onclick=\"document.getElementById('status').textContent="
                       "'typed ' + document.getElementById('secret').value.length\">Go</button><p id=status>idle</p>";

} // namespace

void DrivingThroughTheEndpointTest::playwrightDrivesThePageAndNothingElse()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString playwrightCore = QDir(QStringLiteral(ORLO_NODE_BIN_DIR "/..")).absoluteFilePath(QStringLiteral("playwright-core"));
    if (test::DrivenChromium::executable().isEmpty() || node.isEmpty() || !QFile::exists(playwrightCore + "/index.mjs"))
        QSKIP("needs chromium, node and the pinned playwright-core (scripts/setup)");

    const test::LogLines log;

    test::LoopbackSite site;
    site.respond = [](const test::LoopbackSite::Request&) { return test::LoopbackSite::Response::html(pageHtml); };
    QVERIFY(site.start());
    test::DrivenChromium chromium;
    QVERIFY(chromium.start());
    const QStringList pagesBefore = chromium.pageTargets();
    QCOMPARE(pagesBefore.size(), 2);

    const QString password = QStringLiteral("correct-horse-battery-%1").arg(QCoreApplication::applicationPid());
    QProcess agent;
    agent.setProgram(node);
    agent.setArguments({QStringLiteral(ORLO_TEST_DATA_DIR "/Browser/drive-through-endpoint.mjs"), playwrightCore, chromium.url(),
                        site.url(QStringLiteral("/form")), password});
    agent.setProcessChannelMode(QProcess::SeparateChannels);
    agent.start();
    QVERIFY(agent.waitForStarted());
    // The endpoint and the router answer on this thread.
    QTRY_VERIFY_WITH_TIMEOUT(agent.state() == QProcess::NotRunning, 60000);
    const QByteArray errors = agent.readAllStandardError();
    QVERIFY2(agent.exitCode() == 0, errors.constData());
    const QJsonObject out = QJsonDocument::fromJson(agent.readAllStandardOutput().trimmed().split('\n').last()).object();
    QVERIFY2(!out.isEmpty(), errors.constData());

    // The agent sees one page and works it.
    QCOMPARE(out.value("pages").toInt(), 1);
    QCOMPARE(out.value("title").toString(), QString("Drive test"));
    QCOMPARE(out.value("evaluate").toInt(), 42);
    QCOMPARE(out.value("status").toString(), QStringLiteral("typed %1").arg(password.size()));

    // Nothing beyond it answers, on the page's session in either mode.
    QCOMPARE(out.value("attached").toString(), QString("answered"));
    for (const char* mode : {"page", "browser"}) {
        const QJsonObject refusals = out.value("refusals").toObject().value(mode).toObject();
        QCOMPARE(refusals.size(), 11);
        for (auto it = refusals.begin(); it != refusals.end(); ++it)
            QVERIFY2(it->toString().contains("is not available here"), qPrintable(QString(mode) + " " + it.key() + ": " + it->toString()));
        const QJsonObject navigations = out.value("navigations").toObject().value(mode).toObject();
        QCOMPARE(navigations.size(), 4);
        for (auto it = navigations.begin(); it != navigations.end(); ++it)
            QVERIFY2(it->toString().contains("cannot be sent to"), qPrintable(QString(mode) + " " + it.key() + ": " + it->toString()));
    }
    QCOMPARE(out.value("blank").toString(), QString("answered"));
    // And at the browser level Playwright opens and closes nothing.
    const QJsonObject browserLevel = out.value("browserLevel").toObject();
    for (const char* attempt : {"newPage", "newContext"})
        QVERIFY2(browserLevel.value(attempt).toString().contains("open a new panel yourself"),
                 qPrintable(QString(attempt) + ": " + browserLevel.value(attempt).toString()));

    QCOMPARE(out.value("pagesAfter").toInt(), 1);
    QCOMPARE(out.value("finalURL").toString(), site.url(QStringLiteral("/form")));
    QCOMPARE(out.value("alive").toString(), QString("Drive test"));
    // The browser's other page is still there, and so is the driven one,
    // which the agent tried to close last.
    QCOMPARE(chromium.pageTargets(), pagesBefore);

    // What the agent typed and the endpoint's address are in no log line.
    for (const QString& line : log.lines()) {
        QVERIFY2(!line.contains(password), qPrintable(line));
        QVERIFY2(!line.contains(chromium.url().section('/', -1)), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(DrivingThroughTheEndpointTest)
#include "tst_DrivingThroughTheEndpoint.moc"
