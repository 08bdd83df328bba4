/*
 * Works out what a panel's header shows and displays it. PanelHeaderModel::make condenses a panel
 * and a set of looked-up facts into plain values, and setModel carries those values into widgets
 * the constructor laid out in one row. setPanel has to come before setModel: its first call adds
 * the widgets that need a panel, and the session tooltip reads the stored panel. The running dot
 * and the context badge bypass the model and have their own setters. Colour callbacks read the
 * stored model, so they are refreshed after it changes.
 */
#include "Orlo/UI/Frame/PanelHeader.h"

#include "Orlo/UI/Chrome/Badges.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/GlassEnvironment.h"
#include "Orlo/UI/Chrome/ModeSwitcher.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "OrloCore/Foundation/OutsideText.h"
#include "Orlo/UI/Frame/FrameGlyphs.h"
#include "Orlo/UI/Frame/PanelMessageBadge.h"
#include "Orlo/UI/Sidebar/PanelRowLook.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloShell/Launch/OverrideCapabilityNotice.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace orlo {

// ---------------------------------------------------------------- the model

QString PanelHeaderModel::titleOf(const Panel& panel)
{
    // A title set on the panel wins for each kind, but an empty one counts as unset. A shell
    // without one reads "shell" whatever panel.title holds, and an agent falls back to panel.title
    // only when it has no agent title.
    if (panel.customTitle && !panel.customTitle->isEmpty())
        return *panel.customTitle;
    if (panel.kind == PanelKind::shell)
        return QStringLiteral("shell");
    if (panel.kind == PanelKind::agent && panel.agentTitle && !panel.agentTitle->isEmpty())
        return *panel.agentTitle;
    return panel.title;
}

PanelHeaderModel PanelHeaderModel::make(const Panel& panel, const Facts& facts)
{
    PanelHeaderModel model;
    model.title = titleOf(panel);
    // The lookups in facts are optional functions. An unset one is treated like a lookup that
    // found nothing, so the header leaves out that detail.
    const auto abbreviate = [&facts](const QString& path) { return PanelCheckoutPresentation::abbreviate(path, facts.home); };
    const auto branchOf = [&facts](const QString& repo) {
        return facts.currentBranch ? facts.currentBranch(repo) : std::nullopt;
    };
    std::optional<QString> worktreePath;
    // Without a context the panel's own fields decide. A recorded worktree branch gives a worktree
    // checkout without dirty mark or diff figures, since no worktree path is known to ask about;
    // otherwise the current branch of the repository around cwd is used, and if that is unknown
    // there is no checkout.
    if (!facts.context) {
        model.location = abbreviate(panel.cwd);
        if (panel.worktreeBranch)
            model.checkout = Checkout::worktree(*panel.worktreeBranch, false, std::nullopt);
        else if (const auto branch = branchOf(ThreadKey::repoPath(panel.cwd)))
            model.checkout = Checkout::main(*branch);
    } else {
        const PanelLocation& location = facts.context->location;
        // A known location overrides cwd. Main shows the repository path and has a checkout only
        // if its branch is known, Worktree always has one, and Outside has a path but no checkout.
        if (const auto* main = std::get_if<PanelLocation::Main>(&location.value)) {
            model.location = abbreviate(main->repoPath);
            if (const auto branch = branchOf(main->repoPath))
                model.checkout = Checkout::main(*branch);
        } else if (const auto* worktree = std::get_if<PanelLocation::Worktree>(&location.value)) {
            model.location = abbreviate(worktree->path);
            worktreePath = worktree->path;
            const auto status = facts.status ? facts.status(panel.id, worktree->path) : std::nullopt;
            const auto stat = facts.diffStat ? facts.diffStat(panel.id, worktree->path) : std::nullopt;
            // An unknown status counts as not dirty.
            model.checkout = Checkout::worktree(worktree->branch, status && status->isDirty, stat);
        } else if (const auto* outside = std::get_if<PanelLocation::Outside>(&location.value)) {
            model.location = abbreviate(outside->cwd);
        } else {
            model.location = abbreviate(panel.cwd);
        }
    }
    if (model.checkout && model.checkout->isWorktree()) {
        // The status is asked for here again because this block also serves a worktree found
        // without a context. worktreePath is then empty, so no ahead count appears, while the pull
        // request can still be found by branch.
        const auto status = worktreePath && facts.status ? facts.status(panel.id, *worktreePath) : std::nullopt;
        std::optional<PRStatus> pr =
            facts.prStatus ? facts.prStatus(ThreadKey::repoPath(panel.cwd), model.checkout->branch) : std::nullopt;
        // Only an open pull request is shown. Dropping the others here also removes their number
        // and checks dot below.
        if (pr && pr->state != QLatin1String("OPEN"))
            pr.reset();
        // With two commits ahead and open pull request 41 the text is "+2 #41"; with none ahead it
        // is "#41", without the space. If both parts are missing, activity stays unset and its
        // label is hidden.
        const QString ahead = status && status->aheadCount >= 1 ? QStringLiteral("+%1").arg(status->aheadCount) : QString();
        QString text = ahead;
        if (pr)
            text += (ahead.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("#%1").arg(pr->number);
        if (!text.isEmpty())
            model.activity = text;
        // No dot without checks. A state other than none, passing or failing shows as pending.
        if (pr && pr->checksState != ChecksState::none)
            model.checksDot = pr->checksState == ChecksState::passing   ? Dot::passing
                            : pr->checksState == ChecksState::failing ? Dot::failing
                                                                      : Dot::pending;
        model.showsReview = true;
    }
    // The wrapper label is for a launch override on a panel without a model id. The override
    // counts as limited when the capability notice has something to say about this agent.
    if (panel.launchOverride && !panel.modelId) {
        const AgentDescriptor& agent = AgentRegistry::descriptor(panel.agentId);
        const bool limited = OverrideCapabilityNotice::text(panel.launchOverride, agent).has_value();
        model.wrapper = Wrapper{limited ? QStringLiteral("wrapped · limited") : QStringLiteral("wrapped"), limited,
                                OverrideCapabilityNotice::tooltip(panel.launchOverride, agent)};
    }
    model.showsNoteCapture = panel.kind != PanelKind::browser;
    model.showsBackToGrid = facts.canReturnToGrid;
    model.showsMessageBadge = panel.kind == PanelKind::agent;
    if (panel.kind == PanelKind::agent && panel.sessionId) {
        model.sessionShort = panel.sessionId->left(8);
        // Deriving needs a session to read and a target, and is offered only while the panel has
        // no terminal.
        model.showsDeriveNext = facts.hasDeriveTarget && !facts.hasTerminal;
    }
    return model;
}

// ---------------------------------------------------------------- the view

namespace {

constexpr int bandHeight = 36;

// The symbol at the left end of the band. kind is a plain field, so whoever changes it must call
// update() as well.
class KindSymbol : public QWidget {
public:
    explicit KindSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }
    PanelKind kind = PanelKind::shell;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const auto glyph = kind == PanelKind::shell   ? FrameGlyphs::Glyph::terminal
                         : kind == PanelKind::agent ? FrameGlyphs::Glyph::agentStar
                                                    : FrameGlyphs::Glyph::globe;
        // The 14-pixel glyph sits in the 16-pixel widget with a margin of one pixel on each side.
        // Its colour is read from the palette at each paint.
        FrameGlyphs::paint(painter, glyph, QRectF(1, 1, 14, 14), ChromeColours::secondary(palette()));
    }
};

// A small label whose text colour is tied to the palette through PaletteTone, so it isn't fixed at
// construction.
QLabel* caption(QWidget* parent, qreal alpha, int pixels = 11)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    PaletteTone::followText(label, QPalette::WindowText, alpha);
    return label;
}

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    PaletteTone::follow(button, QPalette::ButtonText, [](const QPalette& inherited) { return inherited.color(QPalette::Link); });
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
    return button;
}

// A label of one line of outside text that elides to its width: at its head
// for a path, so the end stays visible, or at its tail for a title. It holds
// the bounded form of the text, which is what it reads out.
class ElidedLabel : public QLabel {
public:
    // Plain text format keeps QLabel from detecting and rendering markup in a title or path that
    // comes from outside.
    ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode) { setTextFormat(Qt::PlainText); }
    void setFullText(const QString& text, bool withTooltip)
    {
        m_full = OutsideText::line(text);
        setText(m_full);
        if (withTooltip)
            PlainText::setToolTip(this, m_full);
        // sizeHint is computed from m_full, so the layout has to ask again when the text changes.
        updateGeometry();
        update();
    }
    // A single-line QLabel would claim its whole text as minimum width. Twenty pixels let the row
    // squeeze the label, and the painting elides what no longer fits.
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }
    // Two pixels more than the text's advance, so at its preferred width the text is shown whole.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Elided at paint time against the current width, so a resize needs no handling of its
        // own.
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(m_full, m_mode, width()));
    }

private:
    Qt::TextElideMode m_mode;
    QString m_full;
};

} // namespace

PanelHeader::PanelHeader(const FrameServices& services, QWidget* parent) : QWidget(parent), m_services(services)
{
    setFixedHeight(bandHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    auto* kind = new KindSymbol(this);
    m_kind = kind;
    m_runningDot = new RunningCommandDot(6, kind);
    // With the 16-pixel symbol x is 16 - 6 + 3 - 3 = 10 and y is 0. A dot six pixels wide thus
    // ends flush with the symbol's top right corner; as a child of the symbol it would be clipped
    // beyond it.
    m_runningDot->move(kind->width() - 6 + 3 - 3, -3 + 3);
    m_runningDot->hide();
    row->addWidget(kind);
    m_title = new ElidedLabel(Qt::ElideRight, this);
    QFont headline = m_title->font();
    headline.setPixelSize(13);
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    row->addWidget(m_title);
    auto* location = new ElidedLabel(Qt::ElideLeft, this);
    QFont small = location->font();
    small.setPixelSize(11);
    location->setFont(small);
    PaletteTone::followText(location, QPalette::WindowText, 0.38);
    location->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_location = location;
    // The location is the only item with a stretch factor, so it takes the spare width and moves
    // what follows to the right.
    row->addWidget(location, 1);
    // Holds an empty main checkout as a placeholder and stays hidden until setModel has a real
    // one.
    m_checkout = new CheckoutChip(Checkout::main(QString()), CheckoutMark::Look{false, true, true}, this);
    m_checkout->hide();
    row->addWidget(m_checkout, 0);
    m_activity = caption(this, 0.6);
    row->addWidget(m_activity);
    m_checks = caption(this, 1.0);
    // The callback looks at m_model when it runs, so a new dot state shows its colour only after
    // PaletteTone::refresh. Pending merely stands in while there is no dot.
    PaletteTone::follow(m_checks, QPalette::WindowText, [this](const QPalette& inherited) {
        const auto dot = m_model.checksDot.value_or(PanelHeaderModel::Dot::pending);
        return dot == PanelHeaderModel::Dot::passing   ? QColor(52, 199, 89)
             : dot == PanelHeaderModel::Dot::failing ? ChromeColours::red()
                                                     : ChromeColours::secondary(inherited);
    });
    m_checks->setText(QStringLiteral("●"));
    row->addWidget(m_checks);
    m_review = linkButton(QStringLiteral("Review"), this);
    row->addWidget(m_review);
    m_wrapper = caption(this, 0.6);
    PaletteTone::follow(m_wrapper, QPalette::WindowText, [this](const QPalette& inherited) {
        return m_model.wrapper && m_model.wrapper->limited ? ChromeColours::orange() : ChromeColours::secondary(inherited);
    });
    row->addWidget(m_wrapper);
    m_context = new ContextBadge(this);
    m_context->hide();
    row->addWidget(m_context);
    row->addStretch(0);
    m_backToGrid = new QPushButton(QStringLiteral("Back to grid"), this);
    m_backToGrid->setFlat(true);
    m_backToGrid->setToolTip(QStringLiteral("Show the grid again — nothing was closed"));
    m_backToGrid->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid palette(highlight); border-radius: 10px; padding: 3px 9px; font-size: 11px; }"));
    row->addWidget(m_backToGrid);
    // A placeholder without a panel id, since no panel is known yet. The first setPanel replaces
    // it.
    m_messageBadge = new PanelMessageBadge(QString(), this);
    row->addWidget(m_messageBadge);
    m_derive = linkButton(QStringLiteral("Derive Next"), this);
    m_derive->setToolTip(QStringLiteral(
        "No agent is running here — derive one next instruction from this session's transcript instead"));
    row->addWidget(m_derive);
    m_session = caption(this, 0.6);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    m_session->setFont(mono);
    m_session->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_session);
    m_mode = new ModeSwitcher(PanelMode::terminal, QColor(), services.modeChord, this);
    row->addWidget(m_mode);
    // The button is given a function for its menu, not a finished one, because the rows depend on
    // m_canRemoveFromView and the panel's kind, which can change after construction.
    m_close = new PanelCloseButton([this] { return closeMenu(); }, [this](PanelCloseMenu::Action action) {
        switch (action) {
        case PanelCloseMenu::Action::removeFromView: emit removeFromView(); break;
        case PanelCloseMenu::Action::closeWithNote: emit closeWithNote(); break;
        case PanelCloseMenu::Action::closeWithoutNote: emit closeWithoutNote(); break;
        }
    }, this);
    m_close->setFixedSize(20, 20);
    row->addWidget(m_close);

    // The branch is read at the click, so the connection made once here serves later models too.
    connect(m_review, &QPushButton::clicked, this, [this] {
        if (m_model.checkout)
            emit reviewClicked(m_model.checkout->branch);
    });
    connect(m_backToGrid, &QPushButton::clicked, this, &PanelHeader::backToGrid);
    connect(m_derive, &QPushButton::clicked, this, &PanelHeader::deriveNextClicked);
    connect(m_mode, &ModeSwitcher::modeChanged, this, &PanelHeader::modeToggled);
}

PanelCloseMenu PanelHeader::closeMenu() const
{
    return PanelCloseMenu(m_canRemoveFromView, m_panel.kind == PanelKind::agent);
}

QStringList PanelHeader::closeMenuTitles() const
{
    QStringList titles;
    for (const PanelCloseMenu::Row& row : closeMenu().rows)
        titles << row.title;
    return titles;
}

// Nothing is updated on screen: the flag takes effect when closeMenu() is next called.
void PanelHeader::setCanRemoveFromView(bool can) { m_canRemoveFromView = can; }

void PanelHeader::setPanel(const Panel& panel, const QString& projectId)
{
    // An empty id marks the state before the first panel. It must be tested before m_panel is
    // overwritten, or the panel's widgets would not be made.
    const bool first = m_panel.id.isEmpty();
    m_panel = panel;
    m_projectId = projectId;
    static_cast<KindSymbol*>(m_kind)->kind = panel.kind;
    m_kind->update();
    if (first) {
        // Deleting the placeholder also takes it out of the layout. The new badge goes in front of
        // m_derive, the same place in the row; the index is computed afterwards, so it fits the
        // shortened row.
        delete m_messageBadge;
        m_messageBadge = new PanelMessageBadge(panel.id, this);
        static_cast<QHBoxLayout*>(layout())->insertWidget(layout()->indexOf(m_derive), m_messageBadge);
        // The badge gets a pointer into the shared services, so that object has to outlive the
        // header.
        m_messageBadge->setContext(&m_services.messaging);
        // Usage is shown for agent panels without a model id, and only if the service exists. The
        // badge stays hidden until setContextEntry receives an entry.
        if (panel.kind == PanelKind::agent && !panel.modelId && m_services.usage) {
            m_usage = new UsageBadge(panel.agentId,
                                     m_services.usageConfigDir ? m_services.usageConfigDir(projectId) : std::nullopt, true,
                                     *m_services.usage, this);
            m_usage->hide();
            static_cast<QHBoxLayout*>(layout())->insertWidget(layout()->indexOf(m_context) + 1, m_usage);
        }
        if (panel.kind != PanelKind::browser && m_services.noteCaptureButton) {
            m_noteCapture = m_services.noteCaptureButton(panel, projectId, this);
            // The factory may return null, so m_noteCapture is tested before each use.
            if (m_noteCapture)
                static_cast<QHBoxLayout*>(layout())->insertWidget(layout()->indexOf(m_backToGrid), m_noteCapture);
        }
    }
}

void PanelHeader::setModel(const PanelHeaderModel& model)
{
    // An unchanged model costs no widget updates. m_hasModel makes sure the first one is applied
    // even if it equals a default model, because that call hides the widgets that have nothing to
    // show.
    if (m_hasModel && model == m_model)
        return;
    m_hasModel = true;
    m_model = model;
    static_cast<ElidedLabel*>(m_title)->setFullText(model.title, false);
    // The location gets a tooltip because its head may be elided; the title is set without one.
    static_cast<ElidedLabel*>(m_location)->setFullText(model.location, true);
    m_checkout->setVisible(model.checkout.has_value());
    if (model.checkout)
        m_checkout->setCheckout(*model.checkout);
    m_activity->setVisible(model.activity.has_value());
    PlainText::setLine(m_activity, model.activity.value_or(QString()));
    m_checks->setVisible(model.checksDot.has_value());
    // Must follow the assignment to m_model above, which the colour callback reads.
    PaletteTone::refresh(m_checks);
    m_review->setVisible(model.showsReview);
    m_wrapper->setVisible(model.wrapper.has_value());
    if (model.wrapper) {
        m_wrapper->setText(model.wrapper->text);
        PlainText::setToolTip(m_wrapper, model.wrapper->tooltip);
        PaletteTone::refresh(m_wrapper);
    }
    if (m_noteCapture)
        m_noteCapture->setVisible(model.showsNoteCapture);
    m_backToGrid->setVisible(model.showsBackToGrid);
    // Two conditions: the panel's kind allows the badge, and the badge has something to render.
    m_messageBadge->setVisible(model.showsMessageBadge && m_messageBadge->rendering().has_value());
    m_derive->setVisible(model.showsDeriveNext);
    m_session->setVisible(model.sessionShort.has_value());
    PlainText::setLine(m_session, model.sessionShort.value_or(QString()));
    // The label shows at most eight characters of the session id; the tooltip gives all of it.
    PlainText::setToolTip(m_session, m_panel.sessionId ? QStringLiteral("Session ") + *m_panel.sessionId : QString());
    // The mode switcher appears with the session id, that is, only for an agent panel that has a
    // session.
    m_mode->setVisible(model.sessionShort.has_value());
}

void PanelHeader::setRunningCommand(bool running) { m_runningDot->setVisible(running); }

void PanelHeader::setContextEntry(const std::optional<SessionContextStore::Entry>& entry)
{
    const bool hasEntry = entry.has_value();
    m_context->setEntry(entry);
    m_context->setVisible(hasEntry);
    // Usage appears and disappears together with the context entry. m_usage is null for panels
    // that got no usage badge.
    if (m_usage)
        m_usage->setVisible(hasEntry);
}

// The band: the terminal's background, or the window's glass chrome.
void PanelHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Glass treatment and terminal background are both looked up at each paint, so after a change
    // of either a repaint is enough.
    GlassEnvironment::paintBand(painter, rect(), GlassEnvironment::chrome(this),
                                TerminalTheme::palette(DesktopAppearance::effective()).background);
}

} // namespace orlo
