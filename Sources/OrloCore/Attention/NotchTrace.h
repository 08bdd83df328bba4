#pragma once

#include "OrloCore/Attention/InboxRow.h"
#include "OrloCore/State/AgentActivityState.h"

#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <utility>

namespace orlo {

// One structured line per decisive step of the attention pipeline, in the log
// category "com.tovin.orlo.notch": reading them in order shows why the overlay
// and the notifications did what they did. Lines of the event stage are debug
// messages (off unless the category's debug output is enabled); the others are
// informational and on by default.
namespace NotchTrace {

enum class Stage {
    event, // a transcript event arrived
    prompt, // a prompt was read off a terminal screen
    flag, // a session was flagged, recorded, cleared or promoted
    rows, // the inbox rows changed
    notify, // notifications were decided
    chip, // the overlay's chip changed
    state, // an agent's state was resolved
};

using Field = std::pair<QString, QString>;

const QLoggingCategory& category();

QString stageName(Stage stage);
// "stage=<word>" followed by "key=value" for every field, joined by one space;
// an empty value is written as "-".
QString line(Stage stage, const QList<Field>& fields);
// Writes the line when the category has the stage's level enabled. Safe from
// any thread.
void write(Stage stage, const QList<Field>& fields);

QString describe(const AgentActivityState& state);
// "none", or "<kind>:<first 8 of the session id, else of the branch>" per row
// joined by ",".
QString describe(const QList<InboxRow>& rows);

// The first eight characters of a session id; "-" for an empty id.
QString shortId(const QString& id);
// ISO 8601 in UTC with milliseconds, for example 2026-03-01T09:30:12.345Z.
QString time(const QDateTime& at);

} // namespace NotchTrace

} // namespace orlo
