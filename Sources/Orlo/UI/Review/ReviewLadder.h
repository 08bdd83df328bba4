#pragma once

#include "OrloCore/Review/LadderProgress.h"

#include <QHash>
#include <QScrollArea>
#include <QSet>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace orlo {

// The column of a walk's findings at a glance: one card per finding in ladder
// order with its state, those about files outside the diff grouped at the
// bottom, and how many are settled. A click on a card makes it current.
class ReviewLadder : public QScrollArea {
    Q_OBJECT

public:
    explicit ReviewLadder(QWidget* parent = nullptr);

    // Rebuilt only when the rungs or the paths changed.
    void setRungs(const QList<LadderProgress::Rung>& rungs, const QSet<QString>& knownPaths);
    std::function<void(const QString& findingId)> onSelect;

    // The symbol and colour of a rung's state icon (also the settled row's).
    static QString stateSymbol(LadderProgress::RungState state);
    static QColor stateColour(LadderProgress::RungState state, const QPalette& palette);
    // "2 of 5 settled".
    QString settledText() const;
    // The text of the unresolved group's header; empty without the group.
    QString unresolvedText() const;
    // The cards in the order shown.
    QList<QWidget*> cards() const;

private:
    void rebuild();

    QList<LadderProgress::Rung> m_rungs;
    QSet<QString> m_knownPaths;
    QWidget* m_content;
    QVBoxLayout* m_column;
    // One rung's place: its connector above and its card; kept while the
    // rung stays the same, so a growing walk builds only its new cards.
    struct Entry {
        QWidget* holder = nullptr;
        QWidget* connector = nullptr;
        QWidget* card = nullptr;
        LadderProgress::Rung rung;
        bool zoomable = true;
    };

    // Puts these widgets in the column in this order, above its stretch.
    void place(const QList<QWidget*>& order);

    QWidget* m_header = nullptr;
    QLabel* m_settled = nullptr;
    QWidget* m_group = nullptr;
    QLabel* m_unresolved = nullptr;
    QHash<QString, Entry> m_entries;
    QList<QWidget*> m_cards;
};

} // namespace orlo
