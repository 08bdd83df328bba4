/*
 * Builds the notification settings pane and keeps it in step with the preferences store. The
 * constructor makes the controls, connects them and ends in refreshScreens, which reads the
 * display names and calls refresh to fill the pane. A change by the user goes through write, which
 * edits a copy of the stored preferences, hands it to the store and reports the result; the
 * store's prefsChanged signal runs refresh again. While refresh sets the controls, m_refreshing is
 * true, so the signals they send back are not taken for user changes.
 */
#include "Orlo/UI/Settings/NotificationsSettingsView.h"

#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "OrloCore/Attention/NotchDisplayOptions.h"
#include "OrloCore/Attention/NotificationPrefs.h"
#include "Orlo/UI/Settings/SettingsStyle.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orlo {

namespace {

// The source of display names when the caller passes none. The name is also what gets saved as the
// notch's display, so a saved choice is matched by this text.
QStringList desktopScreens()
{
    QStringList names;
    for (const QScreen* screen : QGuiApplication::screens())
        names.append(screen->name());
    return names;
}

// Adds one block to the page: an optional header, a card and an optional footer; an empty header
// or footer gets no label. The caller fills the card through *body, which is replaced on each
// call. The returned box holds all three parts, so disabling it greys header and footer along with
// the controls.
QWidget* section(QVBoxLayout* page, const QString& header, const QString& footer, QVBoxLayout** body, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) {
        QLabel* title = SettingsStyle::label(header, box, 1.0, true);
        column->addWidget(title);
    }
    auto* card = new SettingsStyle::Card(box, 0.04, 8);
    *body = new QVBoxLayout(card);
    (*body)->setContentsMargins(12, 10, 12, 10);
    (*body)->setSpacing(8);
    column->addWidget(card);
    if (!footer.isEmpty()) {
        QLabel* note = SettingsStyle::secondaryLabel(footer, box);
        note->setWordWrap(true);
        column->addWidget(note);
    }
    page->addWidget(box);
    return box;
}

} // namespace

// One list drives both the constructor, which makes a Notify and a Sound box for each row, and
// refresh, which looks them up by kind. A row added here therefore gets its boxes and its refresh
// without further code.
const QList<NotificationsSettingsView::KindRow>& NotificationsSettingsView::kindRows()
{
    static const QList<KindRow> rows{
        {InboxRow::Kind::blocked, QStringLiteral("Agent needs input"), QStringLiteral("A question, or a permission it cannot grant itself.")},
        {InboxRow::Kind::errored, QStringLiteral("Agent errored"), QStringLiteral("A tool call failed.")},
        {InboxRow::Kind::checksFailed, QStringLiteral("PR checks failing"), QStringLiteral("An open PR's checks have gone red.")},
        {InboxRow::Kind::awaitingReview, QStringLiteral("Work awaiting review"),
         QStringLiteral("An agent handed off and nobody has judged it yet.")}};
    return rows;
}

// The sign is forced, so 12 reads "+12.0 pt" and -3.5 reads "-3.5 pt". Zero is taken out first,
// since the format would give it a plus sign.
QString NotificationsSettingsView::nudgeReadout(double points)
{
    if (points == 0)
        return QStringLiteral("0 pt");
    return QString::asprintf("%+.1f pt", points);
}

NotificationsSettingsView::NotificationsSettingsView(NotificationPrefsStore* store, std::function<QStringList()> screens,
                                                     QWidget* parent)
    : QScrollArea(parent)
    , m_store(store)
    , m_screens(screens ? std::move(screens) : std::function<QStringList()>(desktopScreens))
{
    setObjectName(QStringLiteral("notificationsSettings"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_saveFailure = new SaveFailureNotice(this);
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(16);
    // Each call to section points this at the new card's layout, so a control lands in the section
    // opened last before it is added.
    QVBoxLayout* body = nullptr;

    section(column, {},
            QStringLiteral("Off hides the notch and silences every notification and sound \u2014 for when another tool is "
                           "already watching your agents. The inbox and the sidebar still fill up, so nothing is lost, only quiet."),
            &body, page);
    m_attention = new QCheckBox(QStringLiteral("Attention surfacing"), page);
    m_attention->setObjectName(QStringLiteral("attentionSurfacing"));
    connect(m_attention, &QCheckBox::toggled, this, [this](bool on) { write([on](NotificationPrefs& p) { p.attentionEnabled = on; }); });
    body->addWidget(m_attention);

    m_kindSection = section(column, QStringLiteral("What needs you"), {}, &body, page);
    for (const KindRow& row : kindRows()) {
        auto* line = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(SettingsStyle::label(row.label, page));
        texts->addWidget(SettingsStyle::secondaryLabel(row.help, page));
        line->addLayout(texts);
        line->addStretch();
        // The kind is copied into the slots and, cast to int, serves as the key under which
        // refresh and the accessors find the boxes.
        const InboxRow::Kind kind = row.kind;
        auto* notify = new QCheckBox(QStringLiteral("Notify"), page);
        auto* sound = new QCheckBox(QStringLiteral("Sound"), page);
        connect(notify, &QCheckBox::toggled, this, [this, kind](bool on) { write([kind, on](NotificationPrefs& p) { p.notify.insert(kind, on); }); });
        connect(sound, &QCheckBox::toggled, this, [this, kind](bool on) { write([kind, on](NotificationPrefs& p) { p.sound.insert(kind, on); }); });
        line->addWidget(notify);
        line->addWidget(sound);
        m_notify.insert(int(kind), notify);
        m_sound.insert(int(kind), sound);
        body->addLayout(line);
    }

    m_otherSection = section(column, QStringLiteral("Other sounds"), {}, &body, page);
    // The order matters: refresh addresses these toggles by position 0, 1 and 2.
    const QList<std::pair<QString, bool NotificationPrefs::*>> others{
        {QStringLiteral("Turn finished"), &NotificationPrefs::turnFinishedSound},
        {QStringLiteral("Agent ready"), &NotificationPrefs::agentReadySound},
        {QStringLiteral("Agent exited unexpectedly"), &NotificationPrefs::agentExitedSound}};
    for (const auto& [title, field] : others) {
        auto* toggle = new QCheckBox(title, page);
        // The slot outlives the local list, so it keeps its own copy of the member pointer and
        // uses it to set the right field.
        const auto member = field;
        connect(toggle, &QCheckBox::toggled, this, [this, member](bool on) { write([member, on](NotificationPrefs& p) { p.*member = on; }); });
        body->addWidget(toggle);
        m_otherSounds.append(toggle);
    }

    m_muteSection = section(column, {}, {}, &body, page);
    m_mute = new QCheckBox(QStringLiteral("Mute everything"), page);
    m_mute->setObjectName(QStringLiteral("muteEverything"));
    connect(m_mute, &QCheckBox::toggled, this, [this](bool on) { write([on](NotificationPrefs& p) { p.muted = on; }); });
    body->addWidget(m_mute);

    m_notchSection = section(column, QStringLiteral("Notch"),
                             QStringLiteral("Detailed names the project and branch that needs you. Size nudges correct a display "
                                            "that reports its notch wrong."),
                             &body, page);
    auto* chip = new QHBoxLayout;
    chip->addWidget(SettingsStyle::label(QStringLiteral("Chip"), page));
    chip->addStretch();
    // The group is exclusive, so checking one chip style unchecks the other.
    auto* group = new QButtonGroup(this);
    for (const auto& [title, detail] : {std::pair{QStringLiteral("Clean"), NotchDetail::clean},
                                        std::pair{QStringLiteral("Detailed"), NotchDetail::detailed}}) {
        auto* button = new QToolButton(page);
        button->setText(title);
        button->setCheckable(true);
        // The choice in the accent, as the sheet's tabs mark theirs: the
        // style's checked grey hardly differs from its unchecked grey.
        button->setStyleSheet(QStringLiteral("QToolButton { padding: 3px 10px; border: 1px solid rgba(128,128,128,0.35); border-radius: 5px; }"
                                             " QToolButton:checked { background: palette(highlight); color: palette(highlighted-text);"
                                             " border-color: palette(highlight); }"));
        group->addButton(button);
        const NotchDetail value = detail;
        // Uses clicked rather than toggled: it fires on a press, not when refresh checks a button
        // or when the group unchecks the other one.
        connect(button, &QToolButton::clicked, this, [this, value] { write([value](NotificationPrefs& p) { p.notchDetail = value; }); });
        chip->addWidget(button);
        m_detail.append(button);
    }
    body->addLayout(chip);
    m_detailText = SettingsStyle::secondaryLabel({}, page);
    body->addWidget(m_detailText);
    auto* display = new QHBoxLayout;
    display->addWidget(SettingsStyle::label(QStringLiteral("Display"), page));
    display->addStretch();
    m_display = new QComboBox(page);
    m_display->setObjectName(QStringLiteral("notchDisplay"));
    // The activated signal comes only from a choice by the user, so refresh can clear and refill
    // the list without causing a write.
    connect(m_display, &QComboBox::activated, this, [this] {
        // An entry without data means follow the focus and is stored as no screen name; otherwise
        // the data is the bare name, free of any suffix shown in the list.
        const QVariant tag = m_display->currentData();
        const std::optional<QString> name = tag.isNull() ? std::nullopt : std::optional<QString>(tag.toString());
        write([name](NotificationPrefs& p) { p.setNotchScreenName(name); });
    });
    display->addWidget(m_display);
    body->addLayout(display);
    // Makes one labelled slider row and hands the slider and readout back through the pointers.
    // With halves set, a slider step is half a point. It captures by reference and so may only run
    // inside the constructor; the slot within it captures by value because it runs later.
    const auto nudge = [&](const QString& title, int minimum, int maximum, QSlider** slider, QLabel** readout, bool halves) {
        auto* row = new QHBoxLayout;
        row->addWidget(SettingsStyle::label(title, page));
        *slider = new QSlider(Qt::Horizontal, page);
        (*slider)->setRange(minimum, maximum);
        row->addWidget(*slider, 1);
        *readout = SettingsStyle::secondaryLabel({}, page);
        // Fixed-width digits at the label's own size, in a column of fixed width, keep the slider
        // from changing length as the number changes.
        QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        digits.setPointSizeF((*readout)->font().pointSizeF());
        (*readout)->setFont(digits);
        (*readout)->setFixedWidth(60);
        (*readout)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(*readout);
        body->addLayout(row);
        QSlider* made = *slider;
        connect(made, &QSlider::valueChanged, this, [this, made, halves, title](int value) {
            if (m_refreshing)
                return;
            // QSlider holds whole numbers only, so half points are stored doubled: position 7
            // means 3.5 points for the height, but 7 points for the width.
            const double points = halves ? value / 2.0 : value;
            // The title shown to the user also picks the setter. If the "Width" label is reworded,
            // this comparison has to change with it, or the width slider would write the height.
            if (title == QLatin1String("Width"))
                write([points](NotificationPrefs& p) { p.setNotchWidthNudge(points); });
            else
                write([points](NotificationPrefs& p) { p.setNotchHeightNudge(points); });
            Q_UNUSED(made);
        });
    };
    nudge(QStringLiteral("Width"), -40, 80, &m_width, &m_widthReadout, false);
    // Positions -16 to 24 stand for -8.0 to +12.0 points.
    nudge(QStringLiteral("Height"), -16, 24, &m_height, &m_heightReadout, true); // half points
    m_reset = new QPushButton(QStringLiteral("Reset size"), page);
    // In a dialog a push button is otherwise an auto-default button, which the Enter key could
    // press.
    m_reset->setAutoDefault(false);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        // Each write takes a new copy of the preferences, the second one after the first has been
        // handed to the store.
        write([](NotificationPrefs& p) { p.setNotchWidthNudge(0); });
        write([](NotificationPrefs& p) { p.setNotchHeightNudge(0); });
    });
    body->addWidget(m_reset, 0, Qt::AlignLeft);
    column->addStretch();
    setWidget(page);

    // Without a store the controls are still built, but refresh and write return at once.
    if (m_store)
        connect(m_store, &NotificationPrefsStore::prefsChanged, this, &NotificationsSettingsView::refresh);
    if (!screens) {
        connect(qApp, &QGuiApplication::screenAdded, this, &NotificationsSettingsView::refreshScreens);
        connect(qApp, &QGuiApplication::screenRemoved, this, &NotificationsSettingsView::refreshScreens);
    }
    // Must come last, because refresh touches every control and section made above.
    refreshScreens();
}

void NotificationsSettingsView::refreshScreens()
{
    // The names are kept, so a refresh caused by a preference change does not query the displays
    // again.
    m_screenNames = m_screens();
    refresh();
}

// The single way from a control to the store. The change edits a copy holding the current values,
// so the other settings stay as they are. It does nothing during a refresh or once the store is
// gone, which the QPointer shows by turning null.
void NotificationsSettingsView::write(const std::function<void(NotificationPrefs&)>& change)
{
    if (m_refreshing || !m_store)
        return;
    NotificationPrefs prefs = m_store->prefs();
    change(prefs);
    m_saveFailure->report(m_store->setPrefs(prefs), QStringLiteral("the notification settings"));
}

// Sets every control from the stored preferences, never from what the controls show.
void NotificationsSettingsView::refresh()
{
    if (!m_store)
        return;
    // Without this flag a refresh could alter what it displays: a stored width of 3.4 puts the
    // slider at 3, and its valueChanged would save 3.
    m_refreshing = true;
    const NotificationPrefs& p = m_store->prefs();
    m_attention->setChecked(p.attentionEnabled);
    // Walks the same rows the constructor did, so each lookup finds a box.
    for (const KindRow& row : kindRows()) {
        m_notify[int(row.kind)]->setChecked(p.notifies(row.kind));
        m_sound[int(row.kind)]->setChecked(p.sounds(row.kind));
    }
    m_otherSounds[0]->setChecked(p.turnFinishedSound);
    m_otherSounds[1]->setChecked(p.agentReadySound);
    m_otherSounds[2]->setChecked(p.agentExitedSound);
    m_mute->setChecked(p.muted);
    // An exclusive group ignores unchecking its checked button, so the old choice goes off only
    // when the other one is checked; the two calls together work in either direction.
    m_detail[0]->setChecked(p.notchDetail == NotchDetail::clean);
    m_detail[1]->setChecked(p.notchDetail == NotchDetail::detailed);
    m_detailText->setText(p.notchDetail == NotchDetail::clean ? QStringLiteral("The mark and a count.")
                                                              : QStringLiteral("The mark, the project, and what the count counts."));
    m_display->clear();
    // The list is rebuilt each time, as both the displays and the saved name may have changed. The
    // suffix for a disconnected display is only in the visible text; the data keeps the plain name
    // for findData and for saving.
    for (const NotchDisplayOptions::Option& option : NotchDisplayOptions::build(m_screenNames, p.notchScreenName())) {
        if (option.followsFocus())
            m_display->addItem(QStringLiteral("Follow Focus"), QVariant());
        else
            m_display->addItem(option.connected ? *option.screenName : *option.screenName + QStringLiteral(" (disconnected)"),
                               *option.screenName);
    }
    // findData gives -1 for a name not in the list, and max turns that into the first entry.
    m_display->setCurrentIndex(p.notchScreenName() ? std::max(0, m_display->findData(*p.notchScreenName())) : 0);
    m_width->setValue(int(std::lround(p.notchWidthNudge())));
    // Doubled to match the half-point steps: 3.5 points becomes position 7. Values beyond the
    // slider's range are clamped by the slider alone; the stored value stays.
    m_height->setValue(int(std::lround(p.notchHeightNudge() * 2)));
    // The readouts take the stored value, not the slider's rounded one, so a width of 3.4 reads
    // "+3.4 pt" with the slider at 3.
    m_widthReadout->setText(nudgeReadout(p.notchWidthNudge()));
    m_heightReadout->setText(nudgeReadout(p.notchHeightNudge()));
    // What is live: quiet rows while attention is off or muted.
    const bool live = p.attentionEnabled;
    m_kindSection->setEnabled(live && !p.muted);
    m_otherSection->setEnabled(live && !p.muted);
    // Muting leaves this section enabled, otherwise it could not be undone here. The attention
    // toggle lies outside all four sections for the same reason.
    m_muteSection->setEnabled(live);
    m_notchSection->setEnabled(live);
    m_reset->setEnabled(p.notchWidthNudge() != 0 || p.notchHeightNudge() != 0);
    m_refreshing = false;
}

} // namespace orlo
