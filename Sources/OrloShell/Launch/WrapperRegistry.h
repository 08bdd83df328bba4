#pragma once

#include "OrloCore/Agents/WrapperDescriptor.h"
#include "OrloCore/Agents/WrapperID.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The fixed catalogue of wrapper commands that start an agent on the user's
// behalf. Descriptors are built once on first use (safe from any thread) and
// never change.
namespace orlo::WrapperRegistry {

const WrapperDescriptor& caveman();
const WrapperDescriptor& ollama();
const WrapperDescriptor& happy();
const WrapperDescriptor& codeagentWrapper();
const WrapperDescriptor& cccost();
const WrapperDescriptor& claudeSandbox();

// The six descriptors in catalogue order.
const QList<WrapperDescriptor>& all();
// Total over WrapperID.
const WrapperDescriptor& descriptor(WrapperID id);

// Looks a command up through a shell: (command name, shell path) to its path.
using ShellLocate = std::function<std::optional<QString>(const QString& command, const QString& shellPath)>;
using FileExists = std::function<bool(const QString& path)>;

// The installed wrappers in catalogue order: found by the shell lookup of their
// command name, or else at one of their candidate paths. Blocks for the shell
// lookups: never call it on the main thread.
QList<WrapperID> detect(const ShellLocate& shellLocate, const QString& shellPath, const FileExists& fileExists);
// With the defaults: the login shell's lookup, the user's shell and
// isExecutableFile.
QList<WrapperID> detect();

// Whether path names an executable file (a file that is not executable does
// not count).
bool isExecutableFile(const QString& path);

// The wrapper a launch command runs: the last path component of its first word,
// compared exactly with each command name. Quotes and escapes are not read.
std::optional<WrapperDescriptor> wrapper(const QString& runningCommand);

} // namespace orlo::WrapperRegistry
