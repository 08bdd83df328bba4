#pragma once

#include "OrloCore/Review/LadderProgress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QScrollArea>
#include <QSet>

#include <functional>
#include <utility>

class QLabel;
class QTimer;

namespace orlo {

// The column of a walk's findings at a glance: one card per finding in ladder
// order with its state, those about files outside the diff grouped at the
// bottom, and how many are settled. A click on a card makes it current.
//
// A walk may hold thousands of findings: the column is stacked whole, but
// cards are made only for the part of it in view (and a little around it),
// and a change remakes only the cards whose finding shows differently. A
// claim's lines are measured before its card shows; the others stand as one
// line until measured, a few milliseconds' worth per turn of the event loop,
// the part in view staying where it is.
class ReviewLadder : public QScrollArea {
    Q_OBJECT

public:
    explicit ReviewLadder(QWidget* parent = nullptr);

    // Redrawn only where the rungs or the paths changed.
    void setRungs(const QList<LadderProgress::Rung>& rungs, const QSet<QString>& knownPaths);
    std::function<void(const QString& findingId)> onSelect;

    // The symbol and colour of a rung's state icon (also the settled row's).
    static QString stateSymbol(LadderProgress::RungState state);
    static QColor stateColour(LadderProgress::RungState state, const QPalette& palette);
    // "2 of 5 settled".
    QString settledText() const;
    // The text of the unresolved group's header; empty without the group.
    QString unresolvedText() const;
    // The cards made, in the order shown: those in view and near it.
    QList<QWidget*> cards() const;
    // The finding ids in the order shown, every rung's.
    QStringList shownIds() const;
    // Where the card of the i-th shown rung stands in the column.
    QRect cardRect(qsizetype index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One rung's place in the column: its connector above (all but each
    // list's first) and its card, and what it measures.
    struct Slot {
        QString key;
        LadderProgress::Rung rung;
        // Its rung's place in the rungs.
        qsizetype source = 0;
        bool zoomable = true;
        bool first = true;
        int claimHeight = 0; // 0 while unmeasured
        int top = 0;
        int height = 0;
    };
    // A made card: its holder (connector and card) and what it shows.
    struct Made {
        QWidget* holder = nullptr;
        QWidget* connector = nullptr;
        QWidget* card = nullptr;
        LadderProgress::Rung rung;
        bool zoomable = true;
    };

    void rebuild();
    // The same findings in the same order: each slot takes its rung's new
    // state where it shows differently, the column unmade. False (nothing
    // done) when the findings differ.
    bool updateInPlace(const QList<LadderProgress::Rung>& rungs);
    void showSettled();
    // Takes the card's measures at the column's width and stacks the slots.
    void arrange();
    // Measures the claims of the slots from, to before to (or until the
    // deadline passes); true when a height changed.
    bool measureClaims(qsizetype from, qsizetype to, const QElapsedTimer* deadline = nullptr);
    // Stacks the slots again, keeping the slot at the top of the view where
    // it stands on screen.
    void restack();
    // Measures a little more of the column while any of it is unmeasured.
    void measureLater();
    // Makes the cards in view, drops those far from it.
    void placeVisible();
    void drop(Made& made);
    // A card's height but its claim's, and its claim's height.
    int cardBase(bool zoomable, bool decided);
    int claimHeight(const QString& claim) const;
    // The slots the range of the column meets, as [first, last).
    std::pair<qsizetype, qsizetype> slotsWithin(int from, int to) const;

    QList<LadderProgress::Rung> m_rungs;
    QSet<QString> m_knownPaths;
    QWidget* m_content;
    QWidget* m_header = nullptr;
    QLabel* m_settled = nullptr;
    QWidget* m_group = nullptr;
    QLabel* m_unresolved = nullptr;
    QList<Slot> m_slots;
    // Set while the cards are placed: a resize or scroll it causes places none.
    bool m_placing = false;
    // The first slot that may be unmeasured, and the timer measuring on.
    qsizetype m_unmeasuredFrom = 0;
    QTimer* m_measureTimer;
    qsizetype m_walkableCount = 0;
    QHash<QString, Made> m_made;
    QList<QWidget*> m_cards;
    // The measures of a card, at the width they were taken at: without its
    // claim, by whether it can be zoomed and whether it is decided; its
    // claim's width, font, height of one line and most height.
    int m_measuredWidth = -1;
    QHash<int, int> m_cardBases;
    int m_claimWidth = 0;
    QFont m_claimFont;
    int m_claimOneLine = 0;
    int m_claimMost = 0;
};

} // namespace orlo
