#pragma once

#include "Orlo/UI/Frame/FrameServices.h"
#include "OrloShell/PanelTools/PanelToolController.h"

#include "Orlo/UI/Sidebar/SaveBriefSheet.h"

#include <QDialog>
#include <QPointer>

#include <variant>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orlo {

// Where a derived next step goes: a repository and branch.
struct DeriveNextDestination {
    QString repoPath;
    QString branch;
    bool operator==(const DeriveNextDestination&) const = default;
};

// What the derive sheet shows: a run started from this frame, or an agent's
// proposal.
using DerivePresentation = std::variant<DeriveNextDestination, NextProposal>;

// The sheet of one suggested next instruction: running, failed (with the
// reason and "Retry"), or ready with an editable title and text and the
// actions "Add as Next", "Run" and "Discard". A failed save shows its reason
// in the sheet, which stays open.
class DeriveNextSheet : public QDialog {
    Q_OBJECT

public:
    enum class Provenance { derived, proposed };
    enum class State { running, ready, failed };

    DeriveNextSheet(Provenance provenance, const QString& agentName, QWidget* parent = nullptr);
    void setRunning();
    void setSuggestion(const DeriveNextSuggestion& suggestion);
    void setFailed(const QString& reason);
    void setError(const QString& reason);

    State state() const { return m_state; }
    Provenance provenance() const { return m_provenance; }
    QString titleText() const;
    QString contentText() const;
    QString errorText() const;
    QString provenanceText() const;
    QPushButton* addButton() const { return m_add; }
    QPushButton* runButton() const { return m_run; }
    QPushButton* discardButton() const { return m_discard; }
    QPushButton* retryButton() const { return m_retry; }

signals:
    void retry();
    void addAsNext(const QString& title, const QString& content);
    void run(const QString& title, const QString& content);
    void discard();

private:
    void layoutFor(State state);

    Provenance m_provenance;
    State m_state = State::running;
    QLabel* m_provenanceLabel = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_content = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_discard = nullptr;
};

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
    RetireNextAlert* retireAlert() const { return m_retire; }
    SaveBriefSheet* briefSheet() const { return m_brief; }

    // The actions of the sheet; each returns the store's failure, if any.
    Status addAsNext(const QString& title, const QString& content);
    void run(const QString& title, const QString& content);
    Status retire(const NextRemoval& removal);
    static QString briefing(const QString& title, const QString& content);

private:
    void openSheet();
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
    quint64 m_generation = 0;
    std::optional<DeriveNextSuggestion> m_suggestion;
    std::optional<NextProposal> m_lastSeenProposal;
    bool m_proposalWaiting = false;
    QPointer<DeriveNextSheet> m_sheet;
    QPointer<RetireNextAlert> m_retire;
    QPointer<SaveBriefSheet> m_brief;
};

} // namespace orlo
