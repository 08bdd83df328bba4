/*
 * Combines transcript changes and prompts seen on screen into one record of which sessions need
 * the user. Two maps keyed by session id hold the state: raised flags, and errors held back with
 * the time they were first seen. Both record() and flag() feed them, clear() empties both for a
 * session, and promoteStalledError() moves a held error into the flags. The flaggedChanged signal
 * follows the flags alone, so holding or dropping an error does not emit it. Operations take a
 * snapshot first so that the trace line can show the state before and after.
 */
#include "SessionAttention.h"

#include "OrloCore/Attention/NotchTrace.h"

namespace orlo {

QString attentionKindName(AttentionKind kind)
{
    switch (kind) {
    case AttentionKind::needsInput:
        return QStringLiteral("needsInput");
    case AttentionKind::askingQuestion:
        return QStringLiteral("askingQuestion");
    case AttentionKind::awaitingApproval:
        return QStringLiteral("awaitingApproval");
    case AttentionKind::errored:
        return QStringLiteral("errored");
    }
    return {};
}

namespace {

QString kindText(const std::optional<SessionAttention::Flag>& flag)
{
    return flag ? attentionKindName(flag->kind) : QStringLiteral("none");
}

} // namespace

SessionAttention::SessionAttention(QObject* parent) : QObject(parent) {}

std::optional<AttentionKind> SessionAttention::flagKind(const QString& sessionId) const
{
    const auto it = m_flagged.constFind(sessionId);
    if (it == m_flagged.constEnd())
        return std::nullopt;
    return it->kind;
}

SessionAttention::Snapshot SessionAttention::snapshot(const QString& sessionId) const
{
    Snapshot snap;
    const auto it = m_flagged.constFind(sessionId);
    if (it != m_flagged.constEnd())
        snap.flag = *it;
    snap.pending = m_pendingErrors.contains(sessionId);
    return snap;
}

void SessionAttention::record(const SessionStateChange& change, const QDateTime& at)
{
    // Comparing copies from before and after keeps changes without effect out of the trace, such
    // as a second error while one is already held.
    const Snapshot before = snapshot(change.sessionId);
    apply(change, at);
    const Snapshot after = snapshot(change.sessionId);
    if (before.flag != after.flag || before.pending != after.pending)
        trace(change.sessionId, SessionStateChange::kindName(change.kind), before);
}

void SessionAttention::apply(const SessionStateChange& change, const QDateTime& at)
{
    const QString& s = change.sessionId;
    switch (change.kind) {
    case SessionStateChange::Kind::needsInput:
        raise(AttentionKind::needsInput, s, at);
        break;
    case SessionStateChange::Kind::awaitingApproval:
        raise(AttentionKind::awaitingApproval, s, at);
        break;
    case SessionStateChange::Kind::completed:
        // A finished turn means the agent got past its error, so the held one is dropped. Of the
        // raised flags only an errored one goes; a question or approval still waits for the user.
        m_pendingErrors.remove(s);
        if (flagKind(s) == AttentionKind::errored)
            removeFlagRaisedBefore(s, at);
        break;
    case SessionStateChange::Kind::errored:
        // The first error's time is kept: after errors at 10:00 and 10:05, a promoted flag says
        // since 10:00.
        if (!m_pendingErrors.contains(s))
            m_pendingErrors.insert(s, at);
        break;
    case SessionStateChange::Kind::resumed:
        // The held error goes whatever its time, while the flag, of any kind, goes only if it is
        // not newer than this change.
        m_pendingErrors.remove(s);
        removeFlagRaisedBefore(s, at);
        break;
    }
}

void SessionAttention::flag(AttentionKind kind, const QString& sessionId, const QDateTime& at)
{
    const Snapshot before = snapshot(sessionId);
    raise(kind, sessionId, at);
    // Raising a flag leaves the held error alone, so only the flag is compared and "pending" is
    // written as "-".
    if (snapshot(sessionId).flag != before.flag)
        trace(sessionId, QStringLiteral("scrape:") + attentionKindName(kind), before, QStringLiteral("-"));
}

void SessionAttention::clear(const QString& sessionId)
{
    const Snapshot before = snapshot(sessionId);
    if (!before.flag && !before.pending)
        return;
    m_pendingErrors.remove(sessionId);
    removeFlag(sessionId);
    trace(sessionId, QStringLiteral("cleared-by-user"), before);
}

void SessionAttention::promoteStalledError(const QString& sessionId)
{
    const auto pending = m_pendingErrors.constFind(sessionId);
    if (pending == m_pendingErrors.constEnd())
        return;
    // Copied before the erase, which invalidates the iterator.
    const QDateTime since = *pending;
    m_pendingErrors.erase(pending);
    // An existing flag wins, and the held error is used up all the same.
    if (m_flagged.contains(sessionId))
        return;
    // Built by hand because the held error is already erased; a snapshot taken now would report
    // nothing pending, and the trace would not say "released".
    const Snapshot before{std::nullopt, true};
    m_flagged.insert(sessionId, Flag{since, AttentionKind::errored});
    trace(sessionId, QStringLiteral("promoteStalled"), before);
    emit flaggedChanged();
}

void SessionAttention::raise(AttentionKind kind, const QString& sessionId, const QDateTime& at)
{
    auto it = m_flagged.find(sessionId);
    if (it == m_flagged.end()) {
        m_flagged.insert(sessionId, Flag{at, kind});
        emit flaggedChanged();
        return;
    }
    // The general needsInput must not overwrite the more specific question. The other way round is
    // allowed, so needsInput can still become askingQuestion.
    if (it->kind == AttentionKind::askingQuestion && kind == AttentionKind::needsInput)
        return;
    if (it->kind == kind)
        return;
    // Only the kind changes: a needsInput flag from 10:00 that turns into awaitingApproval at
    // 10:02 still says since 10:00.
    it->kind = kind;
    emit flaggedChanged();
}

void SessionAttention::removeFlagRaisedBefore(const QString& sessionId, const QDateTime& at)
{
    // A change written before the flag went up (a tool-use line read late,
    // just as the prompt it led to shows) says nothing about that flag.
    const auto it = m_flagged.constFind(sessionId);
    // A change from 10:00:05 leaves a flag raised at 10:00:07 in place. With equal times, or when
    // either time is invalid, the flag is removed.
    if (it != m_flagged.constEnd() && at.isValid() && it->since.isValid() && at < it->since)
        return;
    removeFlag(sessionId);
}

void SessionAttention::removeFlag(const QString& sessionId)
{
    if (m_flagged.remove(sessionId) > 0)
        emit flaggedChanged();
}

void SessionAttention::trace(const QString& sessionId, const QString& change, const Snapshot& before,
                             const std::optional<QString>& forcePending) const
{
    // Reads the state as it is now, so this has to be called after the operation has changed the
    // maps.
    const Snapshot after = snapshot(sessionId);
    QString pending = QStringLiteral("-");
    if (forcePending)
        pending = *forcePending;
    else if (before.pending && !after.pending)
        pending = QStringLiteral("released");
    else if (!before.pending && after.pending)
        pending = QStringLiteral("held");
    NotchTrace::write(NotchTrace::Stage::flag,
                      {{QStringLiteral("session"), NotchTrace::shortId(sessionId)},
                       {QStringLiteral("change"), change},
                       {QStringLiteral("from"), kindText(before.flag)},
                       {QStringLiteral("to"), kindText(after.flag)},
                       {QStringLiteral("pending"), pending},
                       {QStringLiteral("since"), after.flag ? NotchTrace::time(after.flag->since) : QStringLiteral("-")}});
}

} // namespace orlo
