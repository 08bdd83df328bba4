#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/Home/HomeField.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace orlo {

class CaptureLine;
class DeriveNextModel;
class DictationCoordinator;
class PaperCardChrome;
class PaperCardFace;

// One card of the Next list: a glass card face with the kind's dot, the
// headline and its badge, "kind · branch · age", the excerpt, and the card's
// buttons (Next…, Dismiss, Transcript, and Run it, Show the panel or Retire).
class HomeNextCard : public QWidget {
    Q_OBJECT

public:
    HomeNextCard(QWidget* parent = nullptr);

    // Draws the row; the face is made again only when what it shows changed.
    void setRow(const BlockRow& row, std::function<QWidget*(QWidget* parent)> actions, const QColor& accent);
    PaperCardFace* face() const { return m_face; }
    // The buttons of the card, by their text ("Run it" is the agent chooser).
    QAbstractButton* button(const QString& text) const;
    QStringList buttonTexts() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();

    BlockRow m_row;
    std::function<QWidget*(QWidget* parent)> m_actions;
    QColor m_accent;
    PaperCardChrome* m_chrome = nullptr;
    PaperCardFace* m_face = nullptr;
    QString m_faceKey;
};

// The Next zone of one project block: one card per thread or parked row, in
// the owner's order and keyed by the row's id; under them the capture line of
// the thread whose next step is being written; and the sheet in which the
// user adds a queue item by hand. Reports every choice through its actions.
class HomeNextListView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const ThreadBoardRow&, AgentID)> onRun;
        std::function<void(const ThreadBoardRow&)> onRetire;
        std::function<void(const ThreadBoardRow&)> onShow;
        std::function<void(const ThreadBoardRow&)> onDismiss;
        std::function<void(const QString& text, const ThreadBoardRow&)> onCaptureNext;
        // The queue item's own id (the row's id without its letter).
        std::function<void(const QString& itemId, AgentID)> onRunParked;
        std::function<void(const ParkedRow&)> onDismissParked;
        std::function<void(const ParkedRow&)> onShowParked;
        std::function<void(const QString& sessionId, const std::optional<QString>& projectId)> onOpenCardTranscript;
        // Whether the item was written; the sheet closes only then.
        std::function<bool(const QString& title, const QString& content)> onCaptureQueue;
        // The add sheet closed (the owner's adding flag goes false).
        std::function<void()> onAddingEnded;
    };

    HomeNextListView(Actions actions, DictationCoordinator* dictation, QWidget* parent = nullptr);
    ~HomeNextListView() override;

    void setRows(const QList<BlockRow>& rows, const QList<AgentID>& agents, const QColor& accent);
    void setActions(Actions actions) { m_actions = std::move(actions); }
    const QList<BlockRow>& rows() const { return m_rows; }
    // Opens the add sheet (true) or closes it (false).
    void setAdding(bool adding);
    bool isAdding() const { return m_sheet != nullptr; }
    DeriveNextSheet* addSheet() const { return m_sheet; }
    DeriveNextModel* addModel() const { return m_addModel; }

    // The card of a row id; null for a row without a card.
    HomeNextCard* card(const QString& rowId) const;
    QList<HomeNextCard*> cards() const;
    // The thread whose next step is being written.
    const std::optional<ThreadBoardRow>& capturing() const { return m_capturing; }
    CaptureLine* captureLine() const { return m_capture; }
    // Opens the capture line for a thread ("Next…").
    void captureFor(const ThreadBoardRow& row);

private:
    QWidget* actionsFor(const BlockRow& row, QWidget* parent);
    void closeSheet();

    Actions m_actions;
    DictationCoordinator* m_dictation;
    QList<BlockRow> m_rows;
    QList<AgentID> m_agents;
    QColor m_accent;
    QVBoxLayout* m_column = nullptr;
    QHash<QString, HomeNextCard*> m_cards;
    std::optional<ThreadBoardRow> m_capturing;
    CaptureLine* m_capture = nullptr;
    DeriveNextModel* m_addModel = nullptr;
    QPointer<DeriveNextSheet> m_sheet;
};

} // namespace orlo
