/*
 * Compares each new list of inbox rows with the previous one through the notification policy and
 * carries out what comes of it. Lists arrive from the observed model's signal or by a direct
 * handle() call, and the stored previous list is the state that ties one call to the next.
 * Preferences and focus are asked for at each list, so a changed setting takes effect without
 * being announced here.
 */
#include "NotificationCoordinator.h"

#include "OrloCore/Attention/NotchTrace.h"
#include "OrloCore/Attention/NotificationDelivering.h"
#include "OrloShell/Attention/InboxModel.h"

namespace orlo {

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

NotificationCoordinator::NotificationCoordinator(NotificationDelivering* notifier,
                                                 std::function<NotificationPrefs()> prefs,
                                                 std::function<FocusFacts()> focus, std::function<void(SoundCue)> play,
                                                 QObject* parent)
    : QObject(parent), m_notifier(notifier), m_prefs(std::move(prefs)), m_focus(std::move(focus)), m_play(std::move(play))
{
}

void NotificationCoordinator::observe(InboxModel* model)
{
    // The old connection goes first, or two models would feed the same baseline.
    disconnect(m_subscription);
    m_model = model;
    if (!model)
        return;
    m_subscription = connect(model, &InboxModel::rowsChanged, this, [this] {
        if (m_model)
            handle(m_model->rows());
    });
    handle(model->rows());
}

bool NotificationCoordinator::isDemoActive() const
{
    return m_model && m_model->demoRows().has_value();
}

void NotificationCoordinator::handle(const QList<InboxRow>& rows)
{
    // The demo's rows are not news; the list before it stays the baseline.
    if (isDemoActive())
        return;
    const NotificationPrefs prefs = m_prefs ? m_prefs() : NotificationPrefs{};
    const FocusFacts focus = m_focus ? m_focus() : FocusFacts{};
    const NotificationPolicy::Outcome outcome = NotificationPolicy::outcome(m_previous, rows, prefs, focus);
    // Stored before any effect runs, so a callback that leads back into handle() is compared with
    // this list and does not announce the same rows again.
    m_previous = rows;

    bool pop = false;
    QStringList alertWords;
    for (const InboxAlert& alert : outcome.alerts) {
        // A blocked agent opens the overlay on whatever channel its alert goes; other kinds do so
        // only on the native channel.
        pop = pop || alert.channel == InboxAlert::Channel::native || alert.kind == InboxRow::Kind::blocked;
        alertWords.append(InboxRow::kindName(alert.kind) + u':' + InboxAlert::channelName(alert.channel));
    }
    const NotificationPrefs nowPrefs = m_prefs ? m_prefs() : NotificationPrefs{};
    NotchTrace::write(NotchTrace::Stage::notify,
                      {{QStringLiteral("rows"), QString::number(rows.size())},
                       {QStringLiteral("alerts"), alertWords.join(u',')},
                       {QStringLiteral("announced"), QString::number(outcome.announced.size())},
                       {QStringLiteral("withdraw"), QString::number(outcome.withdraw.size())},
                       {QStringLiteral("cue"), outcome.cue ? SoundCues::name(*outcome.cue) : QStringLiteral("-")},
                       {QStringLiteral("pop"), yesNo(pop)},
                       {QStringLiteral("active"), yesNo(m_focus && m_focus().isAppActive)},
                       {QStringLiteral("muted"), yesNo(nowPrefs.muted)},
                       {QStringLiteral("enabled"), yesNo(nowPrefs.attentionEnabled)}});

    // Withdrawing comes before delivering, so an id in both lists ends up shown rather than taken
    // back.
    if (m_notifier && !outcome.withdraw.isEmpty())
        m_notifier->withdraw(outcome.withdraw);
    for (const InboxAlert& alert : outcome.alerts) {
        if (m_notifier && alert.channel == InboxAlert::Channel::native)
            m_notifier->deliver(alert);
    }
    if (pop && onPopNotch)
        onPopNotch();
    // Receives the announced rows even when no alert came with them.
    if (!outcome.announced.isEmpty() && onInterrupt)
        onInterrupt(outcome.announced);
    if (outcome.cue && m_play)
        m_play(*outcome.cue);
}

} // namespace orlo
