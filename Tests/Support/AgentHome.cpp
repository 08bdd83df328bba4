#include "AgentHome.h"

#include "OrloCore/Tools/TomlText.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <unistd.h>

namespace orlo::test {

namespace {

// Any agent other than Claude Code is taken as Codex, here and in the choice of config folder and
// transcript folder.
QString binaryName(AgentID agent)
{
    return agent == AgentID::claudeCode ? QStringLiteral("claude") : QStringLiteral("codex");
}

// canonicalFilePath resolves links but returns an empty string for a path that does not exist;
// such a path is only tidied.
QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

} // namespace

// The order matters: the prepare step writes m_projectDir into the agent's config, so the folder
// has to be made and resolved first. Later changes to the project folder would not reach the
// config.
AgentHome::AgentHome(AgentID agent, const QString& standInUrl, const QString& projectDir)
    : m_agent(agent), m_root(std::make_unique<QTemporaryDir>()), m_standInUrl(standInUrl)
{
    // Without a temporary folder nothing is prepared and the project path stays empty, so isValid
    // has to be checked before the object is used.
    if (!m_root->isValid())
        return;
    QDir root(m_root->path());
    root.mkpath(QStringLiteral("home"));
    // A project folder made here lies beside the home and is deleted with it. One passed in is
    // used where it is and outlives this object.
    if (projectDir.isEmpty()) {
        root.mkpath(QStringLiteral("project"));
        m_projectDir = canonical(root.filePath(QStringLiteral("project")));
    } else {
        m_projectDir = canonical(projectDir);
    }
    // The same four folders that environment() names in its XDG variables.
    for (const char* folder : {".config", ".cache", ".local/share", ".local/state"})
        QDir(home()).mkpath(QLatin1String(folder));
    if (agent == AgentID::claudeCode)
        prepareClaudeCode(standInUrl);
    else
        prepareCodex(standInUrl);
}

// Destroying m_root deletes the temporary folder with the home in it, so processes still using it
// should have ended by then.
AgentHome::~AgentHome() = default;

bool AgentHome::isValid() const
{
    return m_root->isValid();
}

QString AgentHome::home() const
{
    return canonical(m_root->path()) + QStringLiteral("/home");
}

QString AgentHome::configDir() const
{
    return home() + (m_agent == AgentID::claudeCode ? QStringLiteral("/.claude") : QStringLiteral("/.codex"));
}

QString AgentHome::projectDir() const
{
    return m_projectDir;
}

QString AgentHome::transcriptRoot() const
{
    return configDir() + (m_agent == AgentID::claudeCode ? QStringLiteral("/projects") : QStringLiteral("/sessions"));
}

// Starts from the environment of the test itself and lays the agent's over it, so the application
// keeps variables such as those for the display. With an empty runtime the inherited
// XDG_RUNTIME_DIR stays.
QProcessEnvironment AgentHome::applicationEnvironment(const QString& support, const QString& runtime) const
{
    QProcessEnvironment application = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> agent = environment();
    for (auto it = agent.cbegin(); it != agent.cend(); ++it)
        application.insert(it.key(), it.value());
    application.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
    if (!runtime.isEmpty())
        application.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Set after the agent's variables were copied, so it replaces the /bin/bash that came with
    // them.
    application.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    return application;
}

// Built from nothing instead of from the current environment, so settings of the user's own agent
// cannot leak in. Only USER and the place of node are taken from outside.
QMap<QString, QString> AgentHome::environment() const
{
    QStringList path;
    // Codex's launcher is a node script.
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (!node.isEmpty())
        path.append(QFileInfo(node).absolutePath());
    // Folders already listed are skipped, which keeps node's folder in front: with node in
    // /usr/bin the result is /usr/bin:/usr/local/bin:/bin.
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        if (!path.contains(QLatin1String(folder)))
            path.append(QLatin1String(folder));
    }
    QMap<QString, QString> env{
        {QStringLiteral("HOME"), home()},
        {QStringLiteral("PATH"), path.join(QLatin1Char(':'))},
        {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
        {QStringLiteral("SHELL"), QStringLiteral("/bin/bash")},
        {QStringLiteral("USER"), qEnvironmentVariable("USER", QStringLiteral("orlo"))},
        {QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config")},
        {QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache")},
        {QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share")},
        {QStringLiteral("XDG_STATE_HOME"), home() + QStringLiteral("/.local/state")},
    };
    if (m_agent == AgentID::claudeCode) {
        env.insert(QStringLiteral("ANTHROPIC_BASE_URL"), m_standInUrl);
        env.insert(QStringLiteral("ANTHROPIC_API_KEY"), QLatin1String(apiKey));
        env.insert(QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1"));
        env.insert(QStringLiteral("DISABLE_TELEMETRY"), QStringLiteral("1"));
        env.insert(QStringLiteral("DISABLE_ERROR_REPORTING"), QStringLiteral("1"));
        env.insert(QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1"));
    }
    return env;
}

QStringList AgentHome::environmentList() const
{
    QStringList list;
    const QMap<QString, QString> env = environment();
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        list.append(it.key() + QLatin1Char('=') + it.value());
    return list;
}

// An empty string means that the program is absent or not executable; missingProgramMessage has
// the text for that case. ORLO_NODE_BIN_DIR must be defined as a string literal, because it is
// joined with "/" at compile time.
QString AgentHome::program(AgentID agent)
{
    const QString path = QStringLiteral(ORLO_NODE_BIN_DIR "/") + binaryName(agent);
    const QFileInfo info(path);
    return info.exists() && info.isExecutable() ? path : QString();
}

QString AgentHome::missingProgramMessage(AgentID agent)
{
    return QStringLiteral("the pinned %1 is not installed in %2: run scripts/setup")
        .arg(binaryName(agent), QStringLiteral(ORLO_NODE_BIN_DIR));
}

// The address is not used, since environment() passes it on; the parameter keeps the call like
// that of prepareCodex.
void AgentHome::prepareClaudeCode(const QString&)
{
    // The last twenty characters of a key are what Claude Code remembers of an
    // approved one.
    const QString key = QLatin1String(apiKey);
    // The approved entry is cut from the same key that environment() hands over, so the two must
    // stay in step. The project is entered under its resolved path, with its trust already given.
    const QJsonObject state{
        {QStringLiteral("hasCompletedOnboarding"), true},
        {QStringLiteral("hasSeenAutoDefaultNudge"), true},
        {QStringLiteral("autoUpdates"), false},
        {QStringLiteral("customApiKeyResponses"),
         QJsonObject{{QStringLiteral("approved"), QJsonArray{key.right(20)}}, {QStringLiteral("rejected"), QJsonArray()}}},
        {QStringLiteral("projects"),
         QJsonObject{{m_projectDir, QJsonObject{{QStringLiteral("hasTrustDialogAccepted"), true},
                                                {QStringLiteral("hasCompletedProjectOnboarding"), true}}}}},
    };
    // This file lies directly in the home, whereas settings.json goes into the .claude folder.
    writeFile(home() + QStringLiteral("/.claude.json"), QJsonDocument(state).toJson());
    // Ask before tools run (the default since recent versions decides alone).
    const QJsonObject settings{{QStringLiteral("permissions"), QJsonObject{{QStringLiteral("defaultMode"), QStringLiteral("default")}}}};
    writeFile(configDir() + QStringLiteral("/settings.json"), QJsonDocument(settings).toJson());
}

// In TOML a key belongs to the table header above it, so the general settings have to be written
// before the first header. setCodexSetting relies on this layout.
void AgentHome::prepareCodex(const QString& standInUrl)
{
    using TomlText::basicString;
    QString config;
    config += QStringLiteral("model = %1\n").arg(basicString(QLatin1String(codexModel)));
    config += QStringLiteral("model_provider = \"standin\"\n");
    config += QStringLiteral("approval_policy = \"on-request\"\n");
    config += QStringLiteral("sandbox_mode = \"workspace-write\"\n");
    config += QStringLiteral("check_for_update_on_startup = false\n\n");
    // base_url has no quotes around its placeholder because basicString supplies them. The table's
    // name must match the model_provider value above.
    config += QStringLiteral("[model_providers.standin]\nname = \"Model stand-in\"\nbase_url = %1\nwire_api = \"responses\"\n\n")
                  .arg(basicString(standInUrl + QStringLiteral("/v1")));
    config += QStringLiteral("[analytics]\nenabled = false\n\n[feedback]\nenabled = false\n\n");
    // No background app-server (it copies the program into the home and
    // outlives the run) and no plugin sync from the network.
    config += QStringLiteral("[features]\ndaemon_auto_start = false\nplugins = false\n\n");
    // The path is quoted as a single key; bare, its slashes would not be valid there and its dots
    // would split it into nested tables.
    config += QStringLiteral("[projects.%1]\ntrust_level = \"trusted\"\n").arg(basicString(m_projectDir));
    writeFile(configDir() + QStringLiteral("/config.toml"), config.toUtf8());
}

// Takes back one flag that prepareClaudeCode set and keeps the rest of the file, by reading it,
// removing the entry and writing it again.
void AgentHome::letClaudeCodeOfferAutoMode()
{
    const QString path = home() + QStringLiteral("/.claude.json");
    QJsonObject state = QJsonDocument::fromJson(readFile(path)).object();
    state.remove(QStringLiteral("hasSeenAutoDefaultNudge"));
    writeFile(path, QJsonDocument(state).toJson());
}

// Changes a general setting or adds it. The value is put in as it stands, so a string has to come
// with its TOML quotes.
void AgentHome::setCodexSetting(const QString& key, const QString& tomlValue)
{
    const QString path = configDir() + QStringLiteral("/config.toml");
    QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
    const QString line = key + QStringLiteral(" = ") + tomlValue;
    bool replaced = false;
    for (QString& existing : lines) {
        // From the first header on, a line of the same name would belong to a table, so the search
        // ends there.
        if (existing.startsWith(QLatin1Char('[')))
            break;
        // The " =" is part of the match so that a longer name is not taken: "model" finds "model =
        // ..." but not "model_provider = ...".
        if (existing.startsWith(key + QStringLiteral(" ="))) {
            existing = line;
            replaced = true;
            break;
        }
    }
    // A new line goes to the top, since at the end of the file it would become part of the last
    // table.
    if (!replaced)
        lines.prepend(line);
    writeFile(path, lines.join(QLatin1Char('\n')).toUtf8());
}

// Lists the running processes of this home for a failure message, one per line: pid, name, state,
// CPU seconds, kernel wait point and command.
QString AgentHome::processReport() const
{
    const QByteArray wanted = "HOME=" + home().toLocal8Bit();
    const long ticks = sysconf(_SC_CLK_TCK);
    QStringList lines;
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString dir = processes.next();
        bool isPid = false;
        const QString pid = QFileInfo(dir).fileName();
        pid.toInt(&isPid);
        // The environment entries are split at their NULs and compared whole, so a home whose path
        // merely begins with this one does not match.
        if (!isPid || !readFile(dir + QStringLiteral("/environ")).split('\0').contains(wanted))
            continue;
        // stat: "pid (name) state ..."; the name may hold spaces and brackets.
        const QByteArray stat = readFile(dir + QStringLiteral("/stat"));
        // The last bracket ends the name even if the name holds brackets itself. For "12 (a b) S
        // ..." it is at index 7, so the fields start at index 9 with the state.
        const qsizetype close = stat.lastIndexOf(')');
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (close < 0 || fields.size() < 13)
            continue;
        // Counted from the state, fields 11 and 12 are user and system time in clock ticks, hence
        // the check for at least 13 fields. At 100 ticks a second, 150 and 50 give 2.00 seconds.
        const double seconds = (fields[11].toDouble() + fields[12].toDouble()) / double(ticks);
        QByteArray command = readFile(dir + QStringLiteral("/cmdline"));
        command.replace('\0', ' ');
        // The values go into one arg() call, which fills the places in a single pass, so a "%1"
        // inside a command line stays as it is.
        lines.append(QStringLiteral("%1 %2 %3 %4s %5 %6")
                         .arg(pid, QString::fromLocal8Bit(stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1)),
                              QString::fromLatin1(fields[0]), QString::number(seconds, 'f', 2),
                              QString::fromLatin1(readFile(dir + QStringLiteral("/wchan"))),
                              QString::fromLocal8Bit(command.trimmed().left(200))));
    }
    return lines.isEmpty() ? QStringLiteral("no process runs with the agent's home") : lines.join(u'\n');
}

} // namespace orlo::test
