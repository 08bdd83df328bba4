#pragma once

#include "OrloCore/State/AttentionKind.h"
#include "OrloCore/State/SessionStateChange.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace orlo {

QString attentionKindName(AttentionKind kind);

// Per agent session, whether it needs the user and why: the one source of that
// fact for the inbox, the sidebar rows and the overlay. Fed by the transcript
// (state changes) and by the terminal screens (prompts seen and gone). An error
// from the transcript is held back until promoteStalledError() finds the agent
// no longer working, so an agent that recovers by itself never raises one.
// Main thread only; every change is written to the attention trace.
class SessionAttention : public QObject {
    Q_OBJECT

public:
    struct Flag {
        // When the session first needed the user in this flag's lifetime.
        QDateTime since;
        AttentionKind kind = AttentionKind::needsInput;
        bool operator==(const Flag&) const = default;
    };

    explicit SessionAttention(QObject* parent = nullptr);

    // Applies one transcript change of the session it names, written at
    // `at`: a change written before the session's flag was raised never
    // removes it.
    void record(const SessionStateChange& change, const QDateTime& at);
    // Raises a flag seen on the session's terminal screen.
    void flag(AttentionKind kind, const QString& sessionId, const QDateTime& at);
    // The user looked at the session: drops its flag and held error.
    void clear(const QString& sessionId);
    // Turns a held error into an errored flag when the session has no flag.
    void promoteStalledError(const QString& sessionId);

    bool isFlagged(const QString& sessionId) const { return m_flagged.contains(sessionId); }
    std::optional<AttentionKind> flagKind(const QString& sessionId) const;

    const QHash<QString, Flag>& flagged() const { return m_flagged; }
    const QHash<QString, QDateTime>& pendingErrors() const { return m_pendingErrors; }

signals:
    void flaggedChanged();

private:
    struct Snapshot {
        std::optional<Flag> flag;
        bool pending = false;
    };
    Snapshot snapshot(const QString& sessionId) const;
    void raise(AttentionKind kind, const QString& sessionId, const QDateTime& at);
    void apply(const SessionStateChange& change, const QDateTime& at);
    void removeFlag(const QString& sessionId);
    // Removes the flag unless it was raised after `at`.
    void removeFlagRaisedBefore(const QString& sessionId, const QDateTime& at);
    // Writes the trace line of an operation; forcePending, when set, is the
    // value written for "pending" whatever changed.
    void trace(const QString& sessionId, const QString& change, const Snapshot& before,
               const std::optional<QString>& forcePending = std::nullopt) const;

    QHash<QString, Flag> m_flagged;
    QHash<QString, QDateTime> m_pendingErrors;
};

} // namespace orlo
