/*
 * Shows either a project's pane grid or one page over it, above a strip with step buttons, a dot
 * per listed page and an optional memory meter. The choice of page lives in PanelViewState: clicks
 * go through CarouselPaging into that state, and its changed signal leads back to refresh, which
 * swaps the page widget and redraws the dots. The grid is built once and only hidden behind a
 * page, while page widgets are made on demand and thrown away. Until setProject has been called,
 * refresh does nothing and the grid counts as current.
 */
#include "Orlo/UI/Panes/PanelCarousel.h"

#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/Shortcuts/ChordMap.h"
#include "Orlo/UI/Chrome/GlassEnvironment.h"
#include "Orlo/UI/Panes/CarouselMemoryMeter.h"
#include "Orlo/UI/Panes/PaneGridView.h"
#include "Orlo/UI/Panes/PaneLook.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Keeps the grid and the page filling the stack.
class PageStack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Only direct child widgets are resized, and only when the stack itself is, so a page
        // added later must be given its first geometry by whoever adds it.
        for (QObject* child : children())
            if (auto* widget = qobject_cast<QWidget*>(child))
                widget->setGeometry(QRect(QPoint(0, 0), event->size()));
    }
};

QString commandChord(const QString& key)
{
    // The letter a is a placeholder: only the modifiers held for a command binding are taken from
    // it, then written together with the given key. The labels thus follow ChordMap's modifiers.
    return ChordMap::chordText(ChordMap::heldModifiers(ShortcutBinding::character(QStringLiteral("a"), ModifierSet::command)), {key});
}

// Tells apart two pages of the same kind, so that refresh replaces the widget when its subject
// changes. A review of /src/app on main gives the path, a line break and main; switching to
// another branch gives a different key and so a new page. Kinds without a subject give an empty
// key.
QString key(CarouselPage page, const PanelViewState& state, const QString& pid)
{
    switch (page) {
    case CarouselPage::transcript:
        return state.transcript(pid) ? state.transcript(pid)->sessionId : QString();
    case CarouselPage::review:
        return state.review(pid) ? state.review(pid)->repoPath + QLatin1Char('\n') + state.review(pid)->branch : QString();
    case CarouselPage::agentReview:
        return state.agentReview(pid) ? state.agentReview(pid)->repoPath + QLatin1Char('\n') + state.agentReview(pid)->branch
                                      : QString();
    case CarouselPage::document:
        return state.documentPage(pid) ? state.documentPage(pid)->toString() : QString();
    case CarouselPage::grid:
    case CarouselPage::config:
    case CarouselPage::changes:
        return {};
    }
    return {};
}

} // namespace

PanelCarousel::PanelCarousel(PanelViewState* state, PaneServices services, PageFactory pages, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_services(std::move(services))
    , m_pages(pages.completed())
{
    // The services parameter has been moved from by now, so everything below must read m_services
    // instead.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new PageStack(this);
    m_grid = new PaneGridView(state, m_services, m_pages, m_stack);
    column->addWidget(m_stack, 1);

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("carouselStrip"));
    m_strip->setFixedHeight(stripHeight);
    // Needs m_strip to exist, since it writes the strip's palette and fill.
    applyLook();
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(6);
    row->addStretch(1);
    auto* previous = new QToolButton(m_strip);
    previous->setObjectName(QStringLiteral("previousPage"));
    previous->setAutoRaise(true);
    previous->setText(QStringLiteral("‹ ") + commandChord(QStringLiteral("←")));
    previous->setToolTip(QStringLiteral("Previous page (%1 or %2)").arg(commandChord(QStringLiteral("←")), commandChord(QStringLiteral("["))));
    connect(previous, &QToolButton::clicked, this, [this] { step(-1); });
    row->addWidget(previous);
    m_dots = new QHBoxLayout;
    m_dots->setSpacing(6);
    row->addLayout(m_dots);
    auto* next = new QToolButton(m_strip);
    next->setObjectName(QStringLiteral("nextPage"));
    next->setAutoRaise(true);
    next->setText(commandChord(QStringLiteral("→")) + QStringLiteral(" ›"));
    next->setToolTip(QStringLiteral("Next page (%1 or %2)").arg(commandChord(QStringLiteral("→")), commandChord(QStringLiteral("]"))));
    connect(next, &QToolButton::clicked, this, [this] { step(1); });
    row->addWidget(next);
    row->addStretch(1);
    if (m_services.resourceUsage) {
        // The meter asks for the grid through a callback each time, so it sees the layout of that
        // moment and not the one at construction.
        m_meter = new CarouselMemoryMeter(*m_services.resourceUsage, m_services.workspace,
                                          [this] { return m_grid->grid(); }, m_services.accent, m_strip);
        row->addWidget(m_meter);
    }
    column->addWidget(m_strip);

    // This is the way back for every click on the strip: the handlers change the state, and the
    // redraw follows from its signal.
    if (m_state)
        connect(m_state, &PanelViewState::changed, this, &PanelCarousel::refresh);
}

void PanelCarousel::applyLook()
{
    const bool glass = !GlassEnvironment::treatment(this).isOpaque();
    // On glass the strip leaves its background unpainted so that what lies behind shows through;
    // the colour set below then has no fill to appear in.
    m_strip->setAutoFillBackground(!glass);
    QPalette stripPalette = m_strip->palette();
    stripPalette.setColor(QPalette::Window, PaneLook::palette(this).background);
    // The palette is set on the strip and not on this widget, whose own palette is read above and
    // whose palette changes lead back here through changeEvent.
    m_strip->setPalette(stripPalette);
    m_strip->update();
}

void PanelCarousel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A theme switch repaints the strip in the new appearance.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyLook();
}

void PanelCarousel::setProject(const Project& project)
{
    const bool sameProject = m_hasProject && project.id == m_project.id;
    // Must be worked out before m_project is overwritten. A switch to another project does not
    // count as a newly chosen panel, so that project keeps the page it was on.
    const bool activeChanged = sameProject && project.activePanelId != m_project.activePanelId;
    m_project = project;
    m_hasProject = true;
    m_grid->setProject(project);
    // Another panel chosen brings the panels back in front of any page.
    if (activeChanged && m_state)
        m_state->focusPanels(project.id);
    // A new project need not come with a state change, so the page, dots and meter are brought up
    // to date directly.
    refresh();
}

void PanelCarousel::setHiding(const QSet<QString>& hiding)
{
    m_grid->setHiding(hiding);
    if (m_meter)
        m_meter->refresh();
}

CarouselPage PanelCarousel::currentPage() const
{
    if (!m_state || !m_hasProject)
        return CarouselPage::grid;
    return CarouselPaging::currentPage(*m_state, m_project.id);
}

void PanelCarousel::step(int delta)
{
    if (m_state && m_hasProject)
        CarouselPaging::step(*m_state, m_project.id, delta);
}

void PanelCarousel::showPage(CarouselPage page)
{
    if (m_state && m_hasProject)
        CarouselPaging::show(*m_state, m_project.id, page);
}

// Makes the widget for a page, or null for the grid. The caller must have checked m_state, and the
// page's transcript, review or document must be present in it, because the optionals are
// dereferenced here. refresh passes the page that currentPage has just reported.
QWidget* PanelCarousel::makePage(CarouselPage page)
{
    PanelViewState& state = *m_state;
    const QString pid = m_project.id;
    // The callbacks given to pages hold this guarded pointer and a copy of the project id. They do
    // nothing once the state is gone, and keep acting on the page's own project after the carousel
    // has moved to another.
    QPointer<PanelViewState> guard = m_state;
    const PaneServices services = m_services;
    const ReviewerChoice reviewer = services.reviewer ? services.reviewer(pid) : ReviewerChoice{};
    // A project with a parent passes its own id as the workstream; a project without one passes
    // none.
    const std::optional<QString> workstreamId = m_project.parentProjectId ? std::optional(pid) : std::nullopt;
    // Turns a PanelViewState method that takes a project id into a callback without arguments,
    // bound to this project.
    const auto act = [guard, pid](void (PanelViewState::*close)(const QString&)) {
        return [guard, pid, close] {
            if (guard)
                (guard.data()->*close)(pid);
        };
    };
    const auto openSession = [open = services.openTranscript, projectId = m_project.id](const QString& sessionId) {
        if (open)
            open(sessionId, projectId);
    };
    switch (page) {
    case CarouselPage::grid:
        return nullptr;
    case CarouselPage::transcript:
        return m_pages.transcript(TranscriptPageArgs{*state.transcript(pid), act(&PanelViewState::closeTranscript),
                                                     services.cardMarkdown, PaneActions::saveSummary(services)});
    case CarouselPage::config:
        return m_pages.config(ConfigPageArgs{m_project, reviewer.agentId, reviewer.configDir, reviewer.modelId,
                                             act(&PanelViewState::closeConfig), openSession, services.openSkills});
    case CarouselPage::changes:
        return m_pages.changes(ChangesPageArgs{m_project, act(&PanelViewState::closeChanges), openSession});
    case CarouselPage::review:
        return m_pages.review(ReviewPageArgs{*state.review(pid), workstreamId, reviewer.agentId, reviewer.configDir,
                                             act(&PanelViewState::closeReview), services.retireOffered,
                                             [guard, pid](const ReviewTarget& target) {
                                                 if (guard)
                                                     guard->openAgentReview(target, pid);
                                             }});
    case CarouselPage::agentReview: {
        // One copy serves the page, the next-step callback and the dispatch, so all three refer to
        // the same repository and branch.
        const ReviewTarget target = *state.agentReview(pid);
        return m_pages.agentReview(AgentReviewPageArgs{target, reviewer.agentId, reviewer.configDir, reviewer.modelId,
                                                       act(&PanelViewState::closeAgentReview), services.copyText,
                                                       PaneActions::addAsNext(services, target, workstreamId),
                                                       PaneActions::dispatch(services, target, reviewer.agentId)});
    }
    case CarouselPage::document:
        return m_pages.document(DocumentPageArgs{*state.documentPage(pid), act(&PanelViewState::closeDocument),
                                                 [guard, pid](const QUrl& url) {
                                                     if (guard)
                                                         guard->retargetDocument(url, pid);
                                                 },
                                                 act(&PanelViewState::focusPanels)});
    }
    return nullptr;
}

void PanelCarousel::refresh()
{
    if (!m_state || !m_hasProject)
        return;
    // Exactly the current page is drawn: a review or document focused before
    // a transcript never covers the transcript the strip marks current.
    const CarouselPage page = currentPage();
    // The grid is represented by none, so going to it from a page differs from m_shown and removes
    // the page, while staying on it changes nothing.
    const std::optional<Shown> wanted =
        page == CarouselPage::grid ? std::nullopt : std::optional(Shown{page, key(page, *m_state, m_project.id)});
    if (wanted != m_shown) {
        if (m_page) {
            // The page's own close callback may have led here, with its code still running, so it
            // is hidden at once and deleted only when control returns to the event loop.
            m_page->hide();
            m_page->deleteLater();
        }
        m_shown = wanted;
        m_page = wanted ? makePage(page) : nullptr;
        if (m_page) {
            m_page->setParent(m_stack);
            // PageStack sizes its children only when it is resized, so the new page gets its first
            // geometry here.
            m_page->setGeometry(m_stack->rect());
            m_page->show();
            m_page->raise();
        }
    }
    // Follows the widget and not the wanted page: if no widget was made, the grid stays visible.
    m_grid->setVisible(!m_page);
    rebuildDots();
    if (m_meter)
        m_meter->refresh();
}

// Null when the page has no dot at present, for example the transcript while none is open.
QToolButton* PanelCarousel::dot(CarouselPage page) const { return m_dotButtons.value(int(page)); }

QStringList PanelCarousel::dotTips() const
{
    QStringList tips;
    // Reads the layout and not m_dotButtons, which gives the tips in the order shown and leaves
    // out old buttons still waiting for deletion.
    for (int i = 0; i < m_dots->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(m_dots->itemAt(i)->widget()))
            tips << button->toolTip();
    return tips;
}

void PanelCarousel::rebuildDots()
{
    const PanelViewState& state = *m_state;
    const QString pid = m_project.id;
    const CarouselPage current = currentPage();
    // Panels and config are always listed; the others appear only while the state holds them. The
    // order of the appends is the order on the strip.
    QList<Dot> dots{{CarouselPage::grid, QStringLiteral("●"), QStringLiteral("Panels"), current == CarouselPage::grid}};
    if (state.transcript(pid))
        dots.append({CarouselPage::transcript, QStringLiteral("○"), QStringLiteral("Transcript"),
                     CarouselPaging::showsTranscript(state, pid)});
    dots.append({CarouselPage::config, QStringLiteral("□"), QStringLiteral("Project config"), state.focusedConfigs.contains(pid)});
    if (state.openChangesPages.contains(pid))
        dots.append({CarouselPage::changes, QStringLiteral("⬭"), QStringLiteral("Project changes"),
                     CarouselPaging::showsChanges(state, pid)});
    if (state.review(pid))
        dots.append({CarouselPage::review, QStringLiteral("◇"), QStringLiteral("Review"), state.focusedReviews.contains(pid)});
    if (const auto document = state.documentPage(pid)) {
        // A path of /notes/plan.md gives the tip plan.md; one that ends in a slash has no file
        // name and falls back to Document.
        const QString name = QFileInfo(document->path()).fileName();
        dots.append({CarouselPage::document, QStringLiteral("▯"), name.isEmpty() ? QStringLiteral("Document") : name,
                     state.focusedDocuments.contains(pid)});
    }
    // Layout changes (a divider drag among them) leave the dots as they are.
    if (dots == m_shownDots)
        return;
    m_shownDots = dots;

    // A dot may be the sender of this change: its button goes on the next turn.
    while (QLayoutItem* item = m_dots->takeAt(0)) {
        // takeAt hands over the layout item but not its button, so both need removing. Hiding the
        // button keeps it from showing beside its replacement until it is deleted.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_dotButtons.clear();
    for (const Dot& dot : dots) {
        auto* button = new QToolButton(m_strip);
        button->setAutoRaise(true);
        // A click on a dot leaves the keyboard focus where it was, for instance in a terminal.
        button->setFocusPolicy(Qt::NoFocus);
        button->setText(dot.glyph);
        button->setToolTip(dot.tip);
        button->setProperty("active", dot.active);
        button->setStyleSheet(dot.active ? QString() : QStringLiteral("color: rgba(128,128,128,0.35);"));
        // Copied out because the click comes long after the loop, when a reference to dot would no
        // longer be valid.
        const CarouselPage page = dot.page;
        connect(button, &QToolButton::clicked, this, [this, page] { showPage(page); });
        m_dots->addWidget(button);
        button->show();
        m_dotButtons.insert(int(page), button);
    }
}

} // namespace orlo
