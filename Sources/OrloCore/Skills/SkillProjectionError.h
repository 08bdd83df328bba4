#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Skills/SkillAudience.h"

#include <QString>

#include <optional>
#include <variant>

namespace orlo {

// Why a write of skill links or library folders failed. It carries no user
// text: the skills pane words each case.
struct SkillProjectionError {
    enum class Kind {
        blocked, // something the library does not own is in the way: reason
        unavailableAgent, // the agent takes no library skills: agent
        libraryMissing, // the library holds nothing of the name: name
        unconvertedScope, // the scope's whole skills folder is one link: path
        cannotCreateDirectory, // a link's folder could not be made: path
        syscallFailed, // creating, renaming or removing a link failed: path, code
        invalidName, // the name cannot stand as one path component: name
        fileSystem, // another file operation failed: path, code, what
    };
    Kind kind = Kind::syscallFailed;
    SkillCellState::BlockedReason reason{};
    AgentID agent = AgentID::claudeCode;
    QString name{};
    QString path{};
    qint32 code = 0;
    QString what{}; // fileSystem: the operation, "copy" or "create folder"

    static SkillProjectionError blocked(SkillCellState::BlockedReason reason) { return {Kind::blocked, std::move(reason)}; }
    static SkillProjectionError unavailableAgent(AgentID agent) { return {Kind::unavailableAgent, {}, agent}; }
    static SkillProjectionError libraryMissing(QString name) { return {Kind::libraryMissing, {}, {}, std::move(name)}; }
    static SkillProjectionError unconvertedScope(QString path) { return {Kind::unconvertedScope, {}, {}, {}, std::move(path)}; }
    static SkillProjectionError cannotCreateDirectory(QString path)
    {
        return {Kind::cannotCreateDirectory, {}, {}, {}, std::move(path)};
    }
    static SkillProjectionError syscallFailed(QString path, qint32 code) { return {Kind::syscallFailed, {}, {}, {}, std::move(path), code}; }
    static SkillProjectionError invalidName(QString name) { return {Kind::invalidName, {}, {}, std::move(name)}; }
    static SkillProjectionError fileSystem(QString what, QString path, qint32 code)
    {
        return {Kind::fileSystem, {}, {}, {}, std::move(path), code, std::move(what)};
    }

    // The case with its payload, as "syscallFailed(path: /x, code: 13)".
    QString caseText() const;
    // A file-system failure as a sentence: "Couldn't copy /x: No space left on device".
    QString fileSystemDescription() const;

    bool operator==(const SkillProjectionError&) const = default;
};

// A value, or the reason there is none.
template <class T>
class SkillOutcome {
public:
    SkillOutcome(T value) : m_state(std::move(value)) {}
    SkillOutcome(SkillProjectionError error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(m_state); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const SkillProjectionError& error() const { return std::get<SkillProjectionError>(m_state); }
    bool operator==(const SkillOutcome&) const = default;

private:
    std::variant<T, SkillProjectionError> m_state;
};

// A write without a value: none on success.
using SkillWriteFailure = std::optional<SkillProjectionError>;

} // namespace orlo
