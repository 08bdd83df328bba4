/*
 * Checks that the overrides and arguments built for two tool servers, and the TOML strings inside
 * them, read back as the exact values that went in. Expected texts are compared literally first.
 * The assignments then go through parseOverridesWithToml, which uses Python's tomllib as an
 * independent reader and returns JSON for Qt to inspect. The last test sends a table of difficult
 * strings from TomlText::basicString through the same reader. The tests share no state, but those
 * that parse need a python3 that has tomllib.
 */
#include "OrloCore/Tools/BrowserDriveHandoff.h"
#include "OrloCore/Tools/PanelToolsHandoff.h"
#include "OrloCore/Tools/TomlText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace orlo;

namespace {

// Parses "key=value" override texts with Python's TOML reader and gives the
// values as JSON, or the reader's error.
QJsonObject parseOverridesWithToml(const QStringList& assignments, QString* error)
{
    // The script reads its whole input as one TOML document, so each assignment must stand on its
    // own line. A dotted key such as a.b="x" comes out as nested objects.
    QProcess python;
    python.start("python3", {"-c", "import sys, tomllib, json\n"
                                   "print(json.dumps(tomllib.loads(sys.stdin.read())))\n"});
    if (!python.waitForStarted()) {
        *error = "python3 did not start";
        return {};
    }
    python.write(assignments.join(QChar(u'\n')).toUtf8());
    // This gives the script its end of input. Without it sys.stdin.read() would keep waiting until
    // the 60-second limit below ran out.
    python.closeWriteChannel();
    python.waitForFinished(60000);
    // A TOML error raises in Python, which exits non-zero with the traceback on standard error. On
    // success the error text is left untouched, so callers test it for being empty.
    if (python.exitCode() != 0) {
        *error = QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

class ToolHandoffTest : public QObject {
    Q_OBJECT

private slots:
    void instructionsText();
    void panelOverrides();
    void browserServerArguments();
    void tomlStringsParseBackExactly_data();
    void tomlStringsParseBackExactly();
};

void ToolHandoffTest::instructionsText()
{
    const QString& text = PanelToolsHandoff::instructions();
    // The counts catch a lost or wrongly encoded character in the middle of the text, which the
    // checks on its start and end would miss.
    QCOMPARE(text.count(QChar(0x2014)), 9);
    QCOMPARE(text.count("Orlo"), 3);
    QVERIFY(text.startsWith("Orlo gives you two servers. `orlo-browser` drives a browser panel"));
    QVERIFY(text.contains("When `.claude/orlo/STATE.md` exists in your working directory, read it first \u2014 it lists"));
    QVERIFY(text.endsWith("it never signs in as the user and never runs a command."));
    // Equal addresses show that both calls hand back the same QString object, not a fresh copy.
    QCOMPARE(&PanelToolsHandoff::instructions(), &text);
    QCOMPARE(PanelToolsHandoff::serverName(), QString("orlo-panels"));
    QCOMPARE(BrowserDriveHandoff::serverName(), QString("orlo-browser"));
}

void ToolHandoffTest::panelOverrides()
{
    const QStringList overrides = PanelToolsHandoff::codexOverrides("/a/b");
    QCOMPARE(overrides, (QStringList{"-c", "mcp_servers.orlo-panels.command=\"node\"", "-c",
                                     "mcp_servers.orlo-panels.args=[\"/a/b/panels.cjs\"]", "-c",
                                     "mcp_servers.orlo-panels.tools.memory_capture.approval_mode=\"approve\""}));
    QCOMPARE(PanelToolsHandoff::claudeUnaskedTool(), QString("mcp__orlo-panels__memory_capture"));

    // A folder with characters TOML must escape still reads back exactly,
    // beside the one tool approved in advance.
    const QString odd = QString::fromUtf8("/home/ann \"x\"/caf\u00E9\\dir");
    const QStringList oddOverrides = PanelToolsHandoff::codexOverrides(odd);
    QString error;
    // The assignments sit at the odd indexes; the even ones hold the "-c" flags, which are not
    // TOML.
    const QJsonObject doc = parseOverridesWithToml({oddOverrides[1], oddOverrides[3], oddOverrides[5]}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject server = doc["mcp_servers"].toObject()["orlo-panels"].toObject();
    QCOMPARE(server["command"].toString(), QString("node"));
    QCOMPARE(server["args"].toArray(), QJsonArray{odd + "/panels.cjs"});
    // Comparing the whole key list makes a second approved tool fail the test.
    QCOMPARE(server["tools"].toObject().keys(), QStringList{"memory_capture"});
    QCOMPARE(server["tools"]["memory_capture"]["approval_mode"].toString(), QString("approve"));
}

void ToolHandoffTest::browserServerArguments()
{
    const QString script = "/usr/lib/orlo/node_modules/@playwright/mcp/cli.js";
    QCOMPARE(BrowserDriveHandoff::serverArgs(script, "/x/y"),
             (QStringList{script, "--config", "/x/y/playwright.json", "--output-dir", "/x/y"}));
    const QStringList overrides = BrowserDriveHandoff::codexOverrides(script, "/x/y");
    QCOMPARE(overrides.size(), 4);
    QCOMPARE(overrides[0], QString("-c"));
    QCOMPARE(overrides[1], QString("mcp_servers.orlo-browser.command=\"node\""));
    QCOMPARE(overrides[2], QString("-c"));
    QCOMPARE(overrides[3], "mcp_servers.orlo-browser.args=[\"" + script
                               + "\",\"--config\",\"/x/y/playwright.json\",\"--output-dir\",\"/x/y\"]");
    // JSON allows a slash to be written as \/, but TOML has no such escape, so an override quoted
    // that way would not parse.
    QVERIFY(!overrides[3].contains("\\/"));
    QVERIFY(!overrides.join(' ').contains("npx"));

    QString error;
    const QJsonObject doc = parseOverridesWithToml({overrides[1], overrides[3]}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject server = doc["mcp_servers"].toObject()["orlo-browser"].toObject();
    QCOMPARE(server["command"].toString(), QString("node"));
    QCOMPARE(server["args"].toArray().first().toString(), script);
}

void ToolHandoffTest::tomlStringsParseBackExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("slashes") << "see docs/notes/a.md and https://example.invalid/x";
    QTest::newRow("quotes and backslashes") << "say \"hi\" \\ C:\\dir\\";
    QTest::newRow("line breaks and tabs") << "one\ntwo\r\n\tthree";
    // The row holds U+0000 to U+001F, then DEL. The trailing "end" shows that nothing was cut off
    // at the leading NUL.
    QTest::newRow("every C0 control and DEL") << [] {
        QString s;
        for (int c = 0; c < 0x20; ++c)
            s += QChar(c);
        return s + QChar(0x7f) + "end";
    }();
    QTest::newRow("non-ASCII") << QString::fromUtf8("caf\u00E9 \u2014 \u201Cquoted\u201D \U0001F600 \u00A0");
    QTest::newRow("C1 controls") << (QString("a") + QChar(0x85) + QChar(0x9f) + "b");
    QTest::newRow("the instructions") << PanelToolsHandoff::instructions();
    // QString counts null and empty as equal, so the empty text read back matches this null one.
    QTest::newRow("empty") << QString();
}

void ToolHandoffTest::tomlStringsParseBackExactly()
{
    QFETCH(QString, text);
    const QString value = TomlText::basicString(text);
    QVERIFY(!value.contains("\\/"));
    QString error;
    const QJsonObject doc = parseOverridesWithToml({"developer_instructions=" + value}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(doc["developer_instructions"].toString(), text);
    // The same text is a JSON string too.
    const QJsonDocument json = QJsonDocument::fromJson(("[" + value + "]").toUtf8());
    // The brackets are needed because a QJsonDocument holds an array or an object, not a bare
    // string; first() takes the text out again.
    QCOMPARE(json.array().first().toString(), text);
}

QTEST_GUILESS_MAIN(ToolHandoffTest)
#include "tst_ToolHandoff.moc"
