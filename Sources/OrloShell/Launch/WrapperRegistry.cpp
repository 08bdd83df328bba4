/*
 * Holds the fixed list of wrapper commands, finds which of them are installed, and recognises one
 * in a launch command. Lookups, detection and recognition all walk the same list, so its order
 * decides the order of results. Detection takes its shell lookup and file test as parameters, and
 * the overload without parameters supplies the real ones.
 */
#include "OrloShell/Launch/WrapperRegistry.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Launch/AgentAvailability.h"

#include <QDir>
#include <QFileInfo>

namespace orlo::WrapperRegistry {

namespace {

struct Catalogue {
    QList<WrapperDescriptor> all;

    // The home directory is read here, once, so a later change of it does not alter the Caveman
    // path.
    Catalogue()
    {
        const auto claude = AgentID::claudeCode;
        const auto codex = AgentID::codex;
        all = {
            WrapperDescriptor{WrapperID::caveman, QStringLiteral("Caveman"), QStringLiteral("caveman"),
                              {QDir::homePath() + QStringLiteral("/.caveman/bin/caveman-proxy")},
                              {{claude, QStringLiteral("caveman claude")}, {codex, QStringLiteral("caveman codex")}},
                              false},
            WrapperDescriptor{WrapperID::ollama, QStringLiteral("Ollama models"), QStringLiteral("ollama"),
                              {QStringLiteral("/usr/local/bin/ollama"), QStringLiteral("/opt/homebrew/bin/ollama")},
                              {{claude, QStringLiteral("ollama launch claude")},
                               {codex, QStringLiteral("ollama launch codex")}},
                              true},
            WrapperDescriptor{WrapperID::happy, QStringLiteral("Happy"), QStringLiteral("happy"), {},
                              {{claude, QStringLiteral("happy")}, {codex, QStringLiteral("happy codex")}}, false},
            WrapperDescriptor{WrapperID::codeagentWrapper, QStringLiteral("codeagent-wrapper"),
                              QStringLiteral("codeagent-wrapper"), {},
                              {{claude, QStringLiteral("codeagent-wrapper --backend claude")},
                               {codex, QStringLiteral("codeagent-wrapper --backend codex")}},
                              false},
            WrapperDescriptor{WrapperID::cccost, QStringLiteral("cccost"), QStringLiteral("cccost"), {},
                              {{claude, QStringLiteral("cccost")}}, false},
            WrapperDescriptor{WrapperID::claudeSandbox, QStringLiteral("claude-sandbox"),
                              QStringLiteral("claude-sandbox"), {},
                              {{claude, QStringLiteral("claude-sandbox run")}}, false},
        };
    }
};

const Catalogue& catalogue()
{
    // Built on the first call and kept until the program ends, so references to its descriptors
    // stay valid after the call returns.
    static const Catalogue instance;
    return instance;
}

// Skips leading whitespace, then takes everything up to the next whitespace. A blank command
// leaves both indexes at the end and gives an empty string.
QString firstWord(const QString& command)
{
    // Whole code points are tested, so a character stored as a surrogate pair is not judged by its
    // halves.
    const QList<uint> codePoints = command.toUcs4();
    qsizetype start = 0;
    while (start < codePoints.size() && text::isWhitespaceOrNewline(codePoints[start]))
        ++start;
    qsizetype end = start;
    while (end < codePoints.size() && !text::isWhitespaceOrNewline(codePoints[end]))
        ++end;
    // The length is passed because the word usually ends in the middle of the array, not at a
    // terminator.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + start), end - start);
}

} // namespace

const QList<WrapperDescriptor>& all()
{
    return catalogue().all;
}

const WrapperDescriptor& descriptor(WrapperID id)
{
    for (const WrapperDescriptor& wrapper : all()) {
        if (wrapper.id == id)
            return wrapper;
    }
    return all().front(); // unreachable: every id has a descriptor
}

const WrapperDescriptor& caveman() { return descriptor(WrapperID::caveman); }
const WrapperDescriptor& ollama() { return descriptor(WrapperID::ollama); }
const WrapperDescriptor& happy() { return descriptor(WrapperID::happy); }
const WrapperDescriptor& codeagentWrapper() { return descriptor(WrapperID::codeagentWrapper); }
const WrapperDescriptor& cccost() { return descriptor(WrapperID::cccost); }
const WrapperDescriptor& claudeSandbox() { return descriptor(WrapperID::claudeSandbox); }

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // Directories often carry the execute permission too, so the file test is needed. QFileInfo
    // follows symbolic links, so a link to an executable file counts.
    return info.isFile() && info.isExecutable();
}

QList<WrapperID> detect(const ShellLocate& shellLocate, const QString& shellPath, const FileExists& fileExists)
{
    QList<WrapperID> installed;
    for (const WrapperDescriptor& wrapper : all()) {
        bool found = false;
        // An empty function is skipped, since calling one would throw; a caller can switch off
        // either kind of search this way.
        if (wrapper.binaryNameOnPath && shellLocate)
            found = shellLocate(*wrapper.binaryNameOnPath, shellPath).has_value();
        // The test of found does two jobs: it skips the paths after a successful shell lookup, and
        // stops at the first path that exists. A wrapper without candidate paths depends on the
        // shell alone.
        for (qsizetype i = 0; !found && fileExists && i < wrapper.candidatePaths.size(); ++i)
            found = fileExists(wrapper.candidatePaths[i]);
        if (found)
            installed.append(wrapper.id);
    }
    return installed;
}

QList<WrapperID> detect()
{
    return detect([](const QString& command,
                     const QString& shellPath) { return AgentAvailability::shellLocation(command, shellPath); },
                  AgentAvailability::defaultShellPath(), isExecutableFile);
}

std::optional<WrapperDescriptor> wrapper(const QString& runningCommand)
{
    // For " /usr/local/bin/ollama launch claude" the word is "/usr/local/bin/ollama" and the
    // component below is "ollama". In "A=1 happy" the first word is "A=1", so no wrapper is
    // recognised.
    const QString word = PathComponents::withoutTrailingSlashes(firstWord(runningCommand));
    if (word.isEmpty())
        return std::nullopt;
    const QString component = word.section(u'/', -1);
    for (const WrapperDescriptor& candidate : all()) {
        // Equality, not a prefix test: "happy-dev" does not match "happy".
        if (candidate.binaryNameOnPath && *candidate.binaryNameOnPath == component)
            return candidate;
    }
    return std::nullopt;
}

} // namespace orlo::WrapperRegistry
