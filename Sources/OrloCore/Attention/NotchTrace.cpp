/*
 * Formats trace lines of key=value fields and writes them to one logging category. write sends the
 * stage and its fields through line, while the describe overloads, shortId and time turn values
 * into short texts for those fields. Values are not escaped, so a space inside one would look like
 * the start of another field.
 */
#include "NotchTrace.h"

#include <QStringList>

namespace orlo::NotchTrace {

const QLoggingCategory& category()
{
    // Debug lines stay off unless the logging rules turn them on.
    static const QLoggingCategory notch("com.tovin.orlo.notch", QtInfoMsg);
    return notch;
}

QString stageName(Stage stage)
{
    switch (stage) {
    case Stage::event:
        return QStringLiteral("event");
    case Stage::prompt:
        return QStringLiteral("prompt");
    case Stage::flag:
        return QStringLiteral("flag");
    case Stage::rows:
        return QStringLiteral("rows");
    case Stage::notify:
        return QStringLiteral("notify");
    case Stage::chip:
        return QStringLiteral("chip");
    case Stage::state:
        return QStringLiteral("state");
    }
    return {};
}

QString line(Stage stage, const QList<Field>& fields)
{
    QStringList parts;
    parts.reserve(fields.size() + 1);
    parts.append(QStringLiteral("stage=") + stageName(stage));
    for (const Field& field : fields)
        parts.append(field.first + QLatin1Char('=') + (field.second.isEmpty() ? QStringLiteral("-") : field.second));
    return parts.join(QLatin1Char(' '));
}

void write(Stage stage, const QList<Field>& fields)
{
    const QLoggingCategory& notch = category();
    // Events go out at debug level, which the category leaves off by default; the other stages use
    // info and show up.
    if (stage == Stage::event) {
        if (notch.isDebugEnabled())
            qCDebug(notch).noquote() << line(stage, fields);
    } else if (notch.isInfoEnabled()) {
        // noquote keeps QDebug from putting the whole line in quotation marks and escaping it.
        qCInfo(notch).noquote() << line(stage, fields);
    }
}

QString describe(const AgentActivityState& state)
{
    using S = AgentActivityState;
    // The number is shown only from one subagent up: none gives "working", two give "working(2)".
    if (const auto* working = state.as<S::Working>())
        return working->subagents < 1 ? QStringLiteral("working")
                                      : QStringLiteral("working(%1)").arg(working->subagents);
    if (const auto* blocked = state.as<S::Blocked>()) {
        switch (blocked->cause) {
        case S::Cause::approval:
            return QStringLiteral("blocked(approval)");
        case S::Cause::question:
            return QStringLiteral("blocked(question)");
        case S::Cause::error:
            return QStringLiteral("blocked(error)");
        }
    }
    if (state.is<S::Starting>())
        return QStringLiteral("starting");
    if (state.is<S::Done>())
        return QStringLiteral("done");
    if (state.is<S::Idle>())
        return QStringLiteral("idle");
    if (state.is<S::Stalled>())
        return QStringLiteral("stalled");
    if (state.is<S::RateLimited>())
        return QStringLiteral("rateLimited");
    // Whatever no test above matched is reported as exited, so a new state needs its own test
    // before this line.
    return QStringLiteral("exited");
}

QString describe(const QList<InboxRow>& rows)
{
    if (rows.isEmpty())
        return QStringLiteral("none");
    QStringList parts;
    for (const InboxRow& row : rows) {
        // A row without a session falls back to its branch, cut to eight characters like an id:
        // "feature/login" on a failed check prints "checksFailed:feature/". With neither, shortId
        // supplies "-".
        const QString source = row.sessionId ? *row.sessionId : row.branch.value_or(QString());
        parts.append(InboxRow::kindName(row.kind) + QLatin1Char(':') + shortId(source));
    }
    return parts.join(QLatin1Char(','));
}

QString shortId(const QString& id)
{
    return id.isEmpty() ? QStringLiteral("-") : id.left(8);
}

QString time(const QDateTime& at)
{
    // Converted to UTC so that times from different zones compare directly: 09:30:00.250 at two
    // hours ahead ends in 07:30:00.250Z.
    return at.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace orlo::NotchTrace
