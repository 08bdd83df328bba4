/*
 * Compares each complete list of resolved panels with the stored contexts and records only the
 * differences. update() first evicts stored panels missing from the list, then stores new or
 * changed ones, writing a line to the sink for each. The changes are built in a copy that replaces
 * m_contexts just before contextsChanged, so a listener sees the finished state. PanelContextLog
 * builds the line for a stored context and shortens paths under the home folder.
 */
#include "OrloShell/Handoff/PanelContextLedger.h"

#include "OrloCore/Foundation/Log.h"

#include <QDir>
#include <QSet>

namespace orlo {

namespace {

QString timeText(const QDateTime& time)
{
    // The Z is literal text in the format, so the time must be in UTC first: 14:30 at UTC+2 is
    // written as 12:30:00Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace

PanelContextLedger::PanelContextLedger(Clock clock, std::function<void(const QString&)> sink, QString homeDirectory,
                                       QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_sink(std::move(sink)),
      m_home(homeDirectory.isEmpty() ? QDir::homePath() : std::move(homeDirectory))
{
    // update() calls the sink without testing it, so an empty one is replaced here.
    if (!m_sink)
        m_sink = [](const QString& line) { log::info(log::category("panel-context"), line); };
}

void PanelContextLedger::update(const QList<LiveWorktree::PanelResolution>& resolutions)
{
    // Changes go into a copy because the loop below walks m_contexts itself.
    QHash<QString, PanelContext> working = m_contexts;
    const QDateTime now = m_clock.now();
    QSet<QString> present;
    for (const LiveWorktree::PanelResolution& resolution : resolutions)
        present.insert(resolution.panelId);
    bool changed = false;

    // An empty list evicts every stored panel. QHash has no fixed order, so the numbers of panels
    // evicted together follow none either.
    for (auto it = m_contexts.cbegin(); it != m_contexts.cend(); ++it) {
        if (present.contains(it.key()))
            continue;
        ++m_generation;
        working.remove(it.key());
        reports.remove(it.key());
        m_sink(QStringLiteral("panel=%1 evicted gen=%2 at=%3").arg(it.key()).arg(m_generation).arg(timeText(now)));
        changed = true;
    }

    for (const LiveWorktree::PanelResolution& resolution : resolutions) {
        PanelContext candidate;
        candidate.panelId = resolution.panelId;
        candidate.sessionId = resolution.sessionId;
        candidate.evidence = resolution.resolution.evidence;
        candidate.logicalCwd = resolution.resolution.cwd;
        candidate.location = resolution.resolution.location;
        candidate.observedAt = now;
        const auto stored = m_contexts.constFind(resolution.panelId);
        // An unchanged panel keeps its stored entry whole, so its generation and observedAt still
        // date from the last change.
        if (stored != m_contexts.cend() && candidate.describesSameSituation(*stored))
            continue;
        // Evictions and changes share one counter: from 7, one eviction and then one new panel
        // take 8 and 9.
        candidate.generation = ++m_generation;
        working.insert(candidate.panelId, candidate);
        m_sink(PanelContextLog::line(candidate, m_home));
        changed = true;
    }

    if (changed) {
        m_contexts = working;
        emit contextsChanged();
    }
}

std::optional<PanelContext> PanelContextLedger::context(const QString& panelId) const
{
    const auto it = m_contexts.constFind(panelId);
    return it == m_contexts.cend() ? std::nullopt : std::optional(*it);
}

QString PanelContextLog::abbreviate(const QString& path, const QString& home)
{
    if (home.isEmpty())
        return path;
    // With home /home/me, /home/me/src becomes ~/src, while /home/me2 fails the test for the slash
    // and stays whole.
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString PanelContextLog::describe(const PanelLocation& location, const QString& home)
{
    if (const auto* main = std::get_if<PanelLocation::Main>(&location.value))
        return QStringLiteral("main(") + abbreviate(main->repoPath, home) + QStringLiteral(")");
    if (const auto* worktree = std::get_if<PanelLocation::Worktree>(&location.value))
        return QStringLiteral("worktree(") + abbreviate(worktree->path, home) + QStringLiteral(" @ ") + worktree->branch
               + QStringLiteral(")");
    if (const auto* outside = std::get_if<PanelLocation::Outside>(&location.value))
        return QStringLiteral("outside(") + abbreviate(outside->cwd, home) + QStringLiteral(")");
    // Unknown is taken as the one kind left. A new kind not tested above would make std::get throw
    // here.
    return QStringLiteral("unknown(") + rawValue(std::get<PanelLocation::Unknown>(location.value).gap)
           + QStringLiteral(")");
}

QString PanelContextLog::line(const PanelContext& context, const QString& homeDirectory)
{
    // A missing session or directory is written as "-", so the line keeps all its fields.
    return QStringLiteral("panel=%1 session=%2 evidence=%3 cwd=%4 location=%5 gen=%6 at=%7")
        .arg(context.panelId, context.sessionId.value_or(QStringLiteral("-")), rawValue(context.evidence),
             context.logicalCwd ? abbreviate(*context.logicalCwd, homeDirectory) : QStringLiteral("-"),
             describe(context.location, homeDirectory))
        .arg(context.generation)
        .arg(timeText(context.observedAt));
}

} // namespace orlo
