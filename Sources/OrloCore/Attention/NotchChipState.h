#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/State/NotchActivityItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// What the collapsed overlay shows: how many agents, in which colour.
struct NotchChipState {
    enum class Case {
        idle, // agent panels run, none works or needs the user
        working, // count agents work
        pending, // something wants attention, coloured by tint
        done, // a turn finished recently
        rows, // live inbox rows need the user; kind is the first row's
        hidden, // no chip
    };
    // The eight colours of the state dot and the band.
    enum class Tint {
        idle,
        working,
        needsYou,
        broken,
        awaitingReview,
        askingQuestion,
        done,
        stalled,
    };

    Case which = Case::hidden;
    int count = 0;
    Tint pendingTint = Tint::idle; // pending only
    InboxRow::Kind kind = InboxRow::Kind::blocked; // rows only

    static NotchChipState idle(int count) { return {Case::idle, count}; }
    static NotchChipState working(int count) { return {Case::working, count}; }
    static NotchChipState pending(int count, Tint tint) { return {Case::pending, count, tint}; }
    static NotchChipState done(int count) { return {Case::done, count}; }
    static NotchChipState rows(int count, InboxRow::Kind kind) { return {Case::rows, count, Tint::idle, kind}; }
    static NotchChipState hidden() { return {}; }

    Tint tint() const;
    static QString tintName(Tint tint);
    // "idle(3)", "pending(2,askingQuestion)", "rows(1,errored)", "hidden".
    QString describe() const;

    // The tint of the most urgent pending state (approval, question, error,
    // stalled); none when nothing is pending.
    static std::optional<Tint> pendingTintAmong(const QList<NotchActivityItem::State>& states);
    static std::optional<Tint> pendingTintOf(const QList<NotchActivityItem>& items);

    // What the chip shows for the overlay's current facts.
    struct Facts {
        bool attentionEnabled = true;
        bool showingAttentionSetup = false;
        QList<InboxRow> rows;
        QList<NotchActivityItem> activity;
        int working = 0;
        int hosted = 0;
        // Within the short flash after an agent finished.
        bool doneFlash = false;
        // Within the longer done period after it.
        bool doneState = false;
    };
    static NotchChipState of(const Facts& facts);

    bool operator==(const NotchChipState&) const = default;
};

} // namespace orlo
