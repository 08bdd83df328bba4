#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloShell/Git/LiveWorktree.h"
#include "OrloShell/Git/PanelContext.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace orlo {

// The latest known working context of every agent panel: where it works, on
// what evidence, in which session and directory. A panel's context changes
// only when its situation really changed; every change and every panel that
// disappears takes the next generation number and is written as one line to
// the log ("panel-context"). It also keeps the working directory each agent
// last reported for its own panel. Main thread only.
class PanelContextLedger : public QObject {
    Q_OBJECT

public:
    // sink: where lines go; default: the "panel-context" log at info level.
    explicit PanelContextLedger(Clock clock = {}, std::function<void(const QString&)> sink = {},
                                QString homeDirectory = {}, QObject* parent = nullptr);

    // Reconciles with the complete current list of resolved agent panels.
    void update(const QList<LiveWorktree::PanelResolution>& resolutions);
    std::optional<PanelContext> context(const QString& panelId) const;
    const QHash<QString, PanelContext>& contexts() const { return m_contexts; }
    qint64 generation() const { return m_generation; }

    // Read and written by the environment; pruned here.
    LiveWorktree::Observations reports;

signals:
    void contextsChanged();

private:
    QHash<QString, PanelContext> m_contexts;
    qint64 m_generation = 0;
    Clock m_clock;
    std::function<void(const QString&)> m_sink;
    QString m_home;
};

namespace PanelContextLog {

QString line(const PanelContext& context, const QString& homeDirectory);
QString describe(const PanelLocation& location, const QString& home);
// The path with the home folder written "~"; a sibling that merely shares the
// home's letters is left whole.
QString abbreviate(const QString& path, const QString& home);

} // namespace PanelContextLog

} // namespace orlo
