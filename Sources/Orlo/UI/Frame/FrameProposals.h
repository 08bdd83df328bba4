#pragma once

#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/Frame/FrameServices.h"
#include "OrloShell/Companions/DeriveNextModel.h"
#include "OrloShell/PanelTools/PanelToolController.h"

#include "Orlo/UI/Sidebar/SaveBriefSheet.h"

#include <QDialog>
#include <QPointer>

#include <variant>

class QLabel;
class QPushButton;

namespace orlo {

// What the derive sheet shows: a pass started from this frame, or an agent's
// proposal.
using DerivePresentation = std::variant<DeriveNextDestination, NextProposal>;

// "Retire this Next item?" for an agent's proposal; a failed retire keeps the
// alert open with the reason.
class RetireNextAlert : public QDialog {
    Q_OBJECT
public:
    RetireNextAlert(const NextRemoval& removal, QWidget* parent = nullptr);
    static QString message(const QString& title);
    void setError(const QString& reason);
    QString errorText() const;
    QPushButton* retireButton() const { return m_retire; }
    QPushButton* keepButton() const { return m_keep; }
signals:
    void retire();
private:
    QLabel* m_error = nullptr;
    QPushButton* m_retire = nullptr;
    QPushButton* m_keep = nullptr;
};

// The proposals a panel's frame answers: the derive sheet (a run started from
// the header, or the agent's proposed next step), the agent's proposed brief
// and its proposal to retire a Next item. Only the proposing panel's frame
// reacts to the workspace's pending values, and clears them when its sheet
// closes. A proposal that arrives while a derive run's sheet is open waits
// until that sheet has closed.
class FrameProposals : public QObject {
    Q_OBJECT

public:
    FrameProposals(const FrameServices& services, QWidget* host);
    ~FrameProposals() override;
    void setPanel(const Panel& panel, const QString& projectId);

    std::optional<DeriveNextDestination> deriveTarget() const;
    std::optional<DerivePresentation> presentation() const;
    void startDerive();
    void dismissDerive();
    // Looks at the workspace's pending values (call on every change).
    void pendingChanged();

    DeriveNextSheet* deriveSheet() const { return m_sheet; }
    DeriveNextModel* deriveModel() const { return m_model; }
    RetireNextAlert* retireAlert() const { return m_retire; }
    SaveBriefSheet* briefSheet() const { return m_brief; }

    // The actions of the sheet; each returns the store's failure, if any.
    Status addAsNext(const QString& title, const QString& content);
    void run(const QString& title, const QString& content);
    Status retire(const NextRemoval& removal);

private:
    void openSheet(const DeriveNextProvenance& provenance);
    void closeSheet();
    void presentProposal(const NextProposal& proposal);
    void syncRetire();
    void syncBrief();
    Status addQueueItem(const NextProposal& proposal, const QString& title, const QString& content);
    std::optional<QString> workstreamOfPanel() const;
    QString agentName() const;

    const FrameServices& m_services;
    QPointer<QWidget> m_host;
    Panel m_panel;
    QString m_projectId;
    bool m_showingDeriveNext = false;
    std::optional<DeriveNextDestination> m_derivedDestination;
    DeriveNextModel* m_model = nullptr;
    std::optional<NextProposal> m_lastSeenProposal;
    bool m_proposalWaiting = false;
    QPointer<DeriveNextSheet> m_sheet;
    QPointer<RetireNextAlert> m_retire;
    QPointer<SaveBriefSheet> m_brief;
};

} // namespace orlo
