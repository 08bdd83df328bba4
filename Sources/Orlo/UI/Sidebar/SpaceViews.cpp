/*
 * Shows the active space's header, the row of space buttons and the panel that creates a space.
 * setSpace() and setSpaces() push new state into the header and the row, and both may be called
 * again at each refresh. Clicks go out through the sidebar or the row's stored actions, which are
 * looked up at the moment of the click, and an unset callback is skipped. In the creation panel
 * the form's signals drive the button and the error line, and create() commits the draft, ends
 * creation and then reports the new space.
 */
#include "Orlo/UI/Sidebar/SpaceViews.h"

#include "Orlo/Notch/OrloMark.h"
#include "Orlo/UI/Chrome/Badges.h"
#include "Orlo/UI/Chrome/ChordText.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Sidebar/SidebarFont.h"
#include "Orlo/UI/Chrome/HeaderIconButton.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Sidebar/SidebarSections.h"
#include "Orlo/UI/Sidebar/SidebarTexts.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "Orlo/UI/Spaces/SpaceEssentialsForm.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Controller/SpaceCommit.h"
#include "OrloShell/Controller/WorkspaceController.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

using SidebarFont::sized;

// A square glyph button of the spaces row.
class SpaceIconButton : public QAbstractButton {
public:
    SpaceIconButton(QString symbol, QString fallback, QWidget* parent)
        : QAbstractButton(parent), m_symbol(std::move(symbol)), m_fallback(std::move(fallback))
    {
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
    }
    // Sets everything the next paint needs in one go. The tertiary flag matters only while the
    // button is inactive, because the accent wins in paintEvent().
    void setLook(bool active, const QColor& accent, qreal glyph, bool tertiary)
    {
        m_active = active;
        m_accent = accent;
        m_glyph = glyph;
        m_tertiary = tertiary;
        update();
    }
    bool isShownActive() const { return m_active; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1-pixel outline on pixel middles: a 26-pixel button
        // gets a box from 0.5 to 25.5, so the stroke stays inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_active) {
            painter.setBrush(ChromeColours::withAlpha(m_accent, 0.16));
            painter.setPen(QPen(ChromeColours::withAlpha(m_accent, 0.35), 1));
            painter.drawRoundedRect(box, 7, 7);
        }
        const QColor ink = m_active ? m_accent
                                    : (m_tertiary ? ChromeColours::tertiary(palette()) : ChromeColours::secondary(palette()));
        // Centres the glyph in the box: a size of 12 around the middle at 13 runs from 7 to 19.
        const QRectF glyph(box.center().x() - m_glyph / 2, box.center().y() - m_glyph / 2, m_glyph, m_glyph);
        // When the symbol cannot be painted, the first letter of the fallback stands in, so a
        // space stays recognisable by its name. The row's two outer buttons pass an empty fallback
        // and then show nothing.
        if (!SymbolImage::paint(painter, m_symbol, glyph, ink)) {
            painter.setPen(ink);
            painter.setFont(sized(12, QFont::Medium));
            painter.drawText(box, Qt::AlignCenter, m_fallback.left(1).toUpper());
        }
    }

private:
    QString m_symbol;
    QString m_fallback;
    bool m_active = false;
    QColor m_accent;
    qreal m_glyph = 12;
    bool m_tertiary = false;
};

// The pending dot of the space header.
class PendingDot : public QWidget {
public:
    explicit PendingDot(QWidget* parent) : QWidget(parent) { setFixedSize(12, 12); }
    void setTint(NotchChipState::Tint tint)
    {
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        StateDot::paint(painter, QRectF(0, 0, 12, 12), m_tint, ChromeColours::primary(palette()), true, 0);
    }

private:
    NotchChipState::Tint m_tint = NotchChipState::Tint::idle;
};

} // namespace

// ------------------------------------------------------------------ header

SpaceHeaderView::SpaceHeaderView(WorkspaceSidebar* sidebar, QWidget* parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    setFixedHeight(42);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    m_dot = new PendingDot(this);
    row->addWidget(m_dot);
    m_name = new QLabel(this);
    m_name->setFont(sized(13, QFont::DemiBold));
    // Space names are typed by the user, so the label must not read markup in them.
    m_name->setTextFormat(Qt::PlainText);
    // The Ignored policy keeps a long name from widening the header. The label can shrink to 30
    // pixels, and its stretch of 1 gives it whatever width the others leave.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setMinimumWidth(30);
    row->addWidget(m_name, 1);
    m_account = new QLabel(this);
    m_account->setFont(sized(10));
    m_account->setTextFormat(Qt::PlainText);
    row->addWidget(m_account);
    // The badge exists only when the sidebar has a usage cache, so setSpace() tests m_usage before
    // touching it.
    if (UsageSnapshotCache* usage = sidebar->models().usage) {
        m_usage = new UsageBadge(AgentID::claudeCode, std::nullopt, true, *usage, this);
        row->addWidget(m_usage);
    }
    m_drift = new QLabel(this);
    m_drift->setText(QStringLiteral("⚠"));
    m_drift->setStyleSheet(QStringLiteral("color: %1").arg(ChromeColours::orange().name()));
    row->addWidget(m_drift);
    // Read once at construction and handed to both icon buttons, unlike the colours in the paint
    // methods above, which are read from the palette at each paint.
    const QColor rest = ChromeColours::secondary(palette());
    m_home = new HeaderIconButton(QStringLiteral("house"), 11, false, rest,
                                  QStringLiteral("Open Home — board and composer (%1)").arg(ChordText::of(ShortcutID::home)),
                                  [this] {
                                      if (m_sidebar->callbacks().onHome)
                                          m_sidebar->callbacks().onHome();
                                  },
                                  this);
    row->addWidget(m_home);
    m_more = new HeaderIconMenu(QStringLiteral("ellipsis"), 11, rest, QStringLiteral("More actions for this Space"),
                                [this](QMenu& menu) {
                                    // The ids are copied while the menu is being filled. The
                                    // confirmation then covers the same sessions the item counted,
                                    // even if setSpace() replaces m_sweep while the menu is open.
                                    const QStringList ids = m_sweep;
                                    QObject::connect(menu.addAction(idleSweepItem()), &QAction::triggered, this,
                                                     [this, ids] { m_sidebar->confirmIdleSweep(ids); });
                                },
                                this);
    row->addWidget(m_more);
}

QString SpaceHeaderView::pendingTooltip() const
{
    return m_tint ? SidebarTexts::pendingTooltip(*m_tint) : QString();
}

QString SpaceHeaderView::idleSweepItem() const
{
    // Counts the same list the menu hands to confirmIdleSweep(), so the number in the item matches
    // what is swept.
    return SidebarTexts::idleSweepItem(int(m_sweep.size()));
}

void SpaceHeaderView::setSpace(const std::optional<Space>& space)
{
    m_space = space;
    // Without a space the header hides and returns early, since everything below reads the space.
    // The next call with a space refreshes each part.
    setVisible(space.has_value());
    if (!space)
        return;
    m_tint = m_sidebar->spacePendingTint(*space);
    m_dot->setVisible(m_tint.has_value());
    if (m_tint) {
        // The cast holds because the constructor puts a PendingDot in m_dot.
        static_cast<PendingDot*>(m_dot)->setTint(*m_tint);
        m_dot->setToolTip(pendingTooltip());
    }
    PlainText::setLine(m_name, space->name);
    const auto identity = m_sidebar->models().workspace->identityForSpace(space->id);
    // The lookup returns a variant. Any alternative other than Identity gives a null pointer here,
    // which hides the chip and leaves the usage badge without a config directory.
    const Identity* found = std::get_if<Identity>(&identity);
    // The home identity gets no chip, so a name appears only when the space uses another account.
    const bool chip = found && found->id != Identity::homeId();
    m_account->setVisible(chip);
    if (chip) {
        const QColor accent = SpaceAccent::colour(space->accent);
        PlainText::setLine(m_account, found->name);
        m_account->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,0.16); border-radius: 6px; padding: 1px 5px;")
                                     .arg(accent.name())
                                     .arg(accent.red())
                                     .arg(accent.green())
                                     .arg(accent.blue()));
    }
    // This runs whether or not the chip is shown, so a space on the home identity still updates
    // the badge.
    if (m_usage)
        m_usage->setAccount(AgentID::claudeCode, found ? found->configDir : std::nullopt);
    // A missing callback counts as no drift and hides the mark.
    const int drifts = m_sidebar->callbacks().accountDrifts ? m_sidebar->callbacks().accountDrifts(*space) : 0;
    m_drift->setVisible(drifts > 0);
    m_drift->setToolTip(SidebarTexts::driftTooltip(drifts));
    // The list must be stored before the visibility is set from it. The menu also reads m_sweep
    // when it is filled, and hiding the button for an empty list keeps a "Close 0 Idle Sessions"
    // item from being offered.
    m_sweep = m_sidebar->idleSweepIds();
    m_more->setVisible(!m_sweep.isEmpty());
}

void SpaceHeaderView::paintEvent(QPaintEvent*)
{
}

// ------------------------------------------------------------------ spaces row

SpacesRow::SpacesRow(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(42);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    auto* every = new SpaceIconButton(QStringLiteral("ellipsis"), QString(), this);
    every->setLook(false, QColor(), 11, true);
    every->setToolTip(QStringLiteral("Every Space, side by side (Ctrl+Tab)"));
    m_every = every;
    row->addWidget(m_every);
    // This stretch and its twin after m_buttons share the spare width equally, which centres the
    // space buttons between the two outer ones.
    row->addStretch(1);
    m_buttons = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    row->addWidget(m_buttons);
    row->addStretch(1);
    auto* add = new SpaceIconButton(QStringLiteral("plus"), QString(), this);
    add->setLook(false, QColor(), 11, true);
    add->setToolTip(QStringLiteral("New Space"));
    m_new = add;
    row->addWidget(m_new);
    // The slot reads m_actions when clicked, so setSpaces() can swap the actions without
    // connecting again.
    connect(m_every, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onManageSpaces)
            m_actions.onManageSpaces();
    });
    connect(m_new, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onNewSpace)
            m_actions.onNewSpace();
    });
}

void SpacesRow::setSpaces(const QList<Space>& spaces, const std::optional<QString>& activeSpaceId, Actions actions)
{
    // The actions are replaced even when the spaces are unchanged, because the existing buttons
    // call through m_actions.
    m_actions = std::move(actions);
    m_every->setEnabled(bool(m_actions.onManageSpaces));
    // Must be compared before m_spaces is overwritten. Equal lists keep their buttons, so a mere
    // change of the active space does not rebuild the row.
    const bool sameSpaces = spaces == m_spaces;
    m_spaces = spaces;
    m_activeId = activeSpaceId;
    if (!sameSpaces) {
        for (QAbstractButton* button : m_spaceButtons)
            SidebarWidgets::retire(button);
        // The retired buttons are still waiting for deletion, so their pointers must leave the
        // list before the new ones are added.
        m_spaceButtons.clear();
        for (const Space& space : spaces) {
            auto* button = new SpaceIconButton(space.icon, space.name, m_buttons);
            PlainText::setToolTip(button, space.name);
            // Ties the button to its space, so that isShownActive() can find it by id.
            button->setProperty("spaceId", space.id);
            button->setContextMenuPolicy(Qt::CustomContextMenu);
            // The slots outlive this loop, so they capture a copy of the id and not the loop's
            // reference to the space.
            const QString id = space.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                if (m_actions.onSelectSpace)
                    m_actions.onSelectSpace(id);
            });
            connect(button, &QWidget::customContextMenuRequested, this, [this, button, id](const QPoint& at) {
                QMenu menu;
                connect(menu.addAction(QStringLiteral("Space Settings…")), &QAction::triggered, this, [this, id] {
                    if (m_actions.onOpenSpaceSettings)
                        m_actions.onOpenSpaceSettings(id);
                });
                menu.addSeparator();
                connect(menu.addAction(QStringLiteral("Delete Space")), &QAction::triggered, this, [this, id] {
                    // The action takes a whole Space, so the id is looked up in the current list
                    // when the item is chosen. An id that has left the list by then does nothing.
                    for (const Space& s : m_spaces) {
                        if (s.id == id && m_actions.onDeleteSpace)
                            m_actions.onDeleteSpace(s);
                    }
                });
                menu.exec(button->mapToGlobal(at));
            });
            m_buttons->layout()->addWidget(button);
            m_spaceButtons.append(button);
        }
    }
    // Runs on every call, and is how a new active space shows when the buttons are kept. Button i
    // belongs to space i because the buttons were built in list order.
    for (int i = 0; i < m_spaceButtons.size(); ++i) {
        const Space& space = m_spaces.at(i);
        static_cast<SpaceIconButton*>(m_spaceButtons.at(i))
            ->setLook(space.id == activeSpaceId, SpaceAccent::colour(space.accent), 12, false);
    }
}

// Reports the look last given to the button, not m_activeId. An id without a button gives false.
bool SpacesRow::isShownActive(const QString& spaceId) const
{
    for (QAbstractButton* button : m_spaceButtons) {
        if (button->property("spaceId").toString() == spaceId)
            return static_cast<SpaceIconButton*>(button)->isShownActive();
    }
    return false;
}

// ------------------------------------------------------------------ creation

SpaceCreatePanel::SpaceCreatePanel(WorkspaceSidebar* sidebar, QWidget* parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(14);
    auto* heading = new QLabel(QStringLiteral("Create a Space"), this);
    heading->setFont(sized(14, QFont::DemiBold));
    heading->setAlignment(Qt::AlignHCenter);
    auto* lead = new QLabel(QStringLiteral("Separate your agents by account, client, or machine."), this);
    lead->setFont(sized(10));
    lead->setAlignment(Qt::AlignHCenter);
    lead->setWordWrap(true);
    column->addWidget(heading);
    column->addWidget(lead);
    m_form = new SpaceEssentialsForm(m_sidebar->models().workspace, true, this);
    // Passes the form's change of identities on to the sidebar's owner. The callback is looked up
    // when the change happens, so it may be set after this panel is built.
    m_form->onIdentitiesChanged = [this] {
        if (m_sidebar->callbacks().onIdentitiesChanged)
            m_sidebar->callbacks().onIdentitiesChanged();
    };
    column->addWidget(m_form);
    m_error = new QLabel(this);
    m_error->setStyleSheet(QStringLiteral("color: %1").arg(ChromeColours::red().name()));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch(1);
    m_create = new QPushButton(QStringLiteral("Create Space"), this);
    m_create->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setFlat(true);
    column->addWidget(m_create);
    column->addWidget(m_cancel);
    // The button follows the draft: a name of nothing but whitespace or newlines keeps it
    // disabled, the same test create() makes.
    connect(m_form, &SpaceEssentialsForm::draftChanged, this,
            [this] { m_create->setEnabled(!text::trimmedWhitespaceAndNewlines(m_form->draft().name).isEmpty()); });
    connect(m_form, &SpaceEssentialsForm::errorMessageChanged, this, [this] { setError(m_form->errorMessage()); });
    connect(m_create, &QPushButton::clicked, this, &SpaceCreatePanel::create);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_sidebar->endSpaceCreation(); });
    // Comes last because it uses the form, the button and the error label, which must all exist by
    // now.
    reset();
}

void SpaceCreatePanel::reset()
{
    m_form->setDraft(SpaceDraft{});
    m_form->setErrorMessage(std::nullopt);
    // Set outright after the empty draft, so the button's state does not depend on whether
    // setDraft() emits draftChanged.
    m_create->setEnabled(false);
    setError(std::nullopt);
}

void SpaceCreatePanel::setError(const std::optional<QString>& error)
{
    PlainText::setText(m_error, error.value_or(QString()));
    // Hiding the label also takes it out of the layout, so no gap is left when there is no error.
    m_error->setVisible(error.has_value());
}

void SpaceCreatePanel::create()
{
    const SpaceDraft draft = m_form->draft();
    // Checked here too, so a call that does not come from the enabled button cannot commit a
    // nameless space.
    if (text::trimmedWhitespaceAndNewlines(draft.name).isEmpty())
        return;
    const Space updated = SpaceCommit::create(draft, *m_sidebar->models().workspace);
    // The draft and the new space are held in locals, so nothing is read from the form once
    // creation has ended. The callback runs last, when the space is committed and the sidebar has
    // left creation.
    m_sidebar->endSpaceCreation();
    if (m_sidebar->callbacks().onSpaceCreated)
        m_sidebar->callbacks().onSpaceCreated(updated);
}

} // namespace orlo
