#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/State/NotchActivityItem.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace orlo {

// The open overlay's panel: the inbox rows that wait for the user, then one
// row per running agent with what it does, how long ago, and its quick
// answers. Laid out and drawn at a width; clicks are found by position.
struct NotchPanelContent {
    QList<InboxRow> rows;
    QList<NotchActivityItem> activity;
    bool isOnboardingPreview = false;

    // Where a click lands.
    struct Hit {
        enum class Kind { row, activity, answer };
        Kind kind = Kind::row;
        int index = 0; // into rows or activity
        QString key; // answers only
        QRectF rect;
    };
    struct Layout {
        double height = 0;
        QList<Hit> hits; // answers before the rows that hold them
    };

    // Lays out at the width; draws too when a painter is given (origin at 0, 0).
    Layout layout(double width, QPainter* painter = nullptr, const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    std::optional<Hit> hitAt(const Layout& layout, const QPointF& point) const;

    // The second line of an inbox row: its detail or the kind's words, then
    // how long it has waited.
    static QString reason(const InboxRow& row, const QDateTime& now);
    static QString title(const InboxRow& row);
    // A short age: "now", "42 sec. ago", "5 min. ago", "2 hr. ago", "3 days ago".
    static QString relative(const QDateTime& since, const QDateTime& now);

    struct AnswerGroups {
        QList<NotchActivityItem::Answer> options;
        QList<NotchActivityItem::Answer> asides;
        QList<NotchActivityItem::Answer> denials;
    };
    // Options (neither aside nor denying), asides, denials; an answer both
    // aside and denying is in both of those groups.
    static AnswerGroups group(const QList<NotchActivityItem::Answer>& answers);
    // The answers an item shows: only for an approval or a question.
    static QList<NotchActivityItem::Answer> shownAnswers(const NotchActivityItem& item);
    // The command block: only for an approval with a command.
    static std::optional<QString> shownCommand(const NotchActivityItem& item);
};

} // namespace orlo
