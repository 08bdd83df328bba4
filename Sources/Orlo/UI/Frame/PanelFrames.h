#pragma once

#include "Orlo/UI/Frame/FrameServices.h"

#include <QHash>
#include <QObject>
#include <QPointer>

namespace orlo {

class DormantSummarySource;
class PanelContainer;

// Makes and keeps one frame per panel for the panes (the pane services'
// panelWidget), and tells every frame when something it shows changed: the
// hand-off state, the messages, the cached facts of the header, the session
// index and the intent model. Frames are deleted when their panel leaves the
// workspace.
class PanelFrames : public QObject {
    Q_OBJECT

public:
    explicit PanelFrames(FrameServices services, QObject* parent = nullptr);
    ~PanelFrames() override;

    // The frame of a panel, made on first use.
    PanelContainer* frame(const Panel& panel);
    PanelContainer* existingFrame(const QString& panelId) const;
    FrameServices& services() { return m_services; }
    DormantSummarySource* summaries() const { return m_summaries; }

public slots:
    void handoffChanged();
    void messagingChanged(const QHash<QString, int>& traffic, const QSet<QString>& held);
    // Caches of the header published (branches, statuses, pull requests, contexts).
    void headerFactsChanged();
    // New transcript lines of these sessions were indexed.
    void sessionsChanged(const QStringList& sessionIds);
    // Cards or Next items changed.
    void intentsChanged();

private:
    void workspaceChanged();
    void focusChanged();

    FrameServices m_services;
    DormantSummarySource* m_summaries = nullptr;
    QHash<QString, QPointer<PanelContainer>> m_frames;
};

} // namespace orlo
