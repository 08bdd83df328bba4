#pragma once

#include "Orlo/UI/Memory/RailSpine.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <optional>

class QHBoxLayout;
class QPropertyAnimation;

namespace orlo {

class MemoryDeckCard;

// The strip of memory cards in a project block of the home screen: one card
// per thread, each resting as a small paper card with its title and next
// step; a click opens it in place into the whole hand-off with Resume,
// Transcript, Keep as note and delete. At most one card is open; an opened
// card is scrolled to the centre. Touches no store: actions go out through
// the callbacks, a card file's text comes in through cardMarkdown (read once
// each time a card opens).
class MemoryRailView : public QScrollArea {
    Q_OBJECT

public:
    struct Actions {
        // The text of a session's newest card file.
        std::function<std::optional<QString>(const QString& sessionId)> cardMarkdown;
        std::function<void(const MemoryCardRecord&)> onResume;
        std::function<void(const MemoryCardRecord&)> onDelete;
        std::function<void(const MemoryCardRecord&)> onTranscript;
        std::function<void(const MemoryCardRecord&)> onKeepAsNote;
    };

    MemoryRailView(QList<RailSpine> spines, Actions actions, QWidget* parent = nullptr);

    // New cards from the home screen; the open card stays open when it is
    // still among them.
    void setSpines(const QList<RailSpine>& spines);
    const QList<RailSpine>& spines() const { return m_spines; }

    // Opens the card (closing any other) and scrolls it to the centre, or
    // closes it when it is the open one.
    void toggle(const QString& id);
    const std::optional<QString>& expanded() const { return m_expanded; }
    // The card view of a spine (for tests).
    QWidget* card(const QString& id) const;

    // As tall as the cards, an open one included.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void applyExpanded();
    void centre(const QString& id);
    void updateFade();

    QList<RailSpine> m_spines;
    Actions m_actions;
    std::optional<QString> m_expanded;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_row = nullptr;
    QList<MemoryDeckCard*> m_cards;
    QPointer<QPropertyAnimation> m_scroll;
    // The faded edges, over the cards.
    QWidget* m_edges = nullptr;
};

} // namespace orlo
