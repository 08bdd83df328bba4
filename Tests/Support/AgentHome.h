#pragma once

#include "OrloCore/Agents/AgentID.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace orlo::test {

// A private home for one real agent (the pinned Claude Code or Codex of the
// source tree's node_modules), pointed at a model stand-in, so the agent runs
// offline and leaves nothing behind outside a temporary folder:
//
// - Claude Code: "~/.claude.json" marks the onboarding done, the project folder
//   trusted, the stand-in's key approved and its offer to make auto mode the
//   default already seen (from some date on it makes that offer at every
//   first start, over whatever is typed); "~/.claude/settings.json" makes it
//   ask before tools run (permission mode "default"); the environment gives the
//   stand-in's address and key and turns telemetry, error reports, updates and
//   other non-essential traffic off.
// - Codex: "~/.codex/config.toml" names the stand-in as the model provider
//   (Responses API), trusts the project folder, asks before commands that leave
//   the sandbox, and turns analytics, feedback, update checks, plugin syncing
//   and the background app-server off.
//
// The agent's own files (transcripts, rollouts, settings) land under home().
// The project folder is created inside the temporary folder too unless the
// test passes its own.
class AgentHome {
public:
    // The stand-in's key Claude Code sends; approved in "~/.claude.json".
    static constexpr const char* apiKey = "sk-ant-standin-0123456789abcdefghij";
    // The model Codex asks the stand-in for (one it has no metadata for, so it
    // offers its tools as plain functions).
    static constexpr const char* codexModel = "standin-model";

    AgentHome(AgentID agent, const QString& standInUrl, const QString& projectDir = {});
    ~AgentHome();

    AgentID agent() const { return m_agent; }
    bool isValid() const;
    // $HOME of the agent.
    QString home() const;
    // "~/.claude" or "~/.codex".
    QString configDir() const;
    // The working folder the agent starts in (canonical path).
    QString projectDir() const;
    // Where the agent writes its transcripts: "~/.claude/projects" or "~/.codex/sessions".
    QString transcriptRoot() const;
    // The exact environment to start the agent with (nothing else is inherited).
    QMap<QString, QString> environment() const;
    QStringList environmentList() const;
    // The real application's environment with this agent found as the user's
    // own install: the test's environment, this one's over it (HOME among
    // it), the support folder, the runtime folder when one is given, and
    // /bin/sh as the shell.
    QProcessEnvironment applicationEnvironment(const QString& support, const QString& runtime = {}) const;

    // The pinned program in the source tree's node_modules/.bin; empty when it
    // is not installed (run scripts/setup).
    static QString program(AgentID agent);
    // A sentence for a failed check when the program is missing.
    static QString missingProgramMessage(AgentID agent);

    // Replaces a Codex setting line (key = value, TOML) at the top of config.toml.
    void setCodexSetting(const QString& key, const QString& tomlValue);
    // Lets Claude Code make its offer to switch to auto mode, as to a user
    // who has not seen it yet (whether it does depends on its version and the
    // date).
    void letClaudeCodeOfferAutoMode();

    // The processes running with this home, one line each: pid, name, state,
    // processor seconds, the kernel function it sleeps in, command line. For
    // a test's failure when the agent never answers.
    QString processReport() const;

private:
    void prepareClaudeCode(const QString& standInUrl);
    void prepareCodex(const QString& standInUrl);

    AgentID m_agent;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_projectDir;
    QString m_standInUrl;
};

} // namespace orlo::test
