/*
 * Builds the page's widgets once and afterwards only fills, shows or hides them. New content
 * arrives through setContent, which stores it and calls refresh; refresh pushes it into the header
 * and the section and ends in showError, which alone decides what the error line says. Gestures
 * come back from the section through callbacks, three of which the page replaces with its own. A
 * failed start is kept as a text and an error together: the text is what the user reads, the error
 * decides whether the repair button shows.
 */
#include "Orlo/UI/Home/HomeView.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Home/HomePalette.h"
#include "Orlo/UI/Home/ToneLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The rule under the space header: 10 points of space, a hairline, 18 more.
class HeaderRule : public QWidget {
public:
    explicit HeaderRule(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(29);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRectF(0, 10, width(), 1), HomePalette::quaternary(palette()));
    }
};

// The dashed square over the invitation to add a project.
class DashedSquare : public QWidget {
public:
    explicit DashedSquare(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(ChromeColours::tertiary(palette()), 1);
        pen.setDashPattern({3, 3});
        painter.setPen(pen);
        // A pen of width 1 is centred on its path, so the inset of 0.5 keeps the whole stroke
        // inside the 26 by 26 square; without it the outer half of each edge would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }
};

} // namespace

HomeView::HomeView(HomeFieldActions actions, Window window, DictationCoordinator* dictation, QWidget* parent)
    : QScrollArea(parent)
    , m_actions(std::move(actions))
    , m_window(std::move(window))
    , m_accent(ChromeColours::systemAccent())
{
    setObjectName(QStringLiteral("homePage"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("homeScroll"));
    page->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(20, 16, 20, 28);
    centring->addStretch(1);
    m_content = new QWidget(page);
    m_content->setMaximumWidth(660);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With stretch 100 against 1 on either side the column takes nearly all of the width until it
    // reaches its maximum of 660; what is left beyond that goes equally to both sides and centres
    // it.
    centring->addWidget(m_content, 100);
    centring->addStretch(1);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The space header.
    m_header = new QWidget(m_content);
    m_header->setObjectName(QStringLiteral("homeSpaceHeader"));
    auto* headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    m_name = new ToneLabel(QString(), ChromeColours::secondary, m_header);
    m_name->setFont(HomePalette::font(10, QFont::DemiBold, true, 1.6));
    m_summary = new ToneLabel(QString(), ChromeColours::tertiary, m_header);
    m_summary->setFont(HomePalette::font(10, QFont::Normal, true, 0.6));
    m_needYou = new ToneLabel(QString(), [](const QPalette&) { return ChromeColours::orange(); }, m_header);
    m_needYou->setFont(HomePalette::font(10, QFont::DemiBold, true, 1.0));
    headerRow->addWidget(m_name);
    headerRow->addWidget(m_summary);
    headerRow->addStretch(1);
    headerRow->addWidget(m_needYou);
    headerColumn->addLayout(headerRow);
    headerColumn->addWidget(new HeaderRule(m_header));
    column->addWidget(m_header);

    // The invitation of a space without projects.
    m_empty = new QWidget(m_content);
    m_empty->setObjectName(QStringLiteral("homeEmptyField"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 120, 0, 120);
    empty->setSpacing(12);
    empty->addWidget(new DashedSquare(m_empty), 0, Qt::AlignHCenter);
    auto* invitation = new ToneLabel(QStringLiteral("Add a project from the sidebar to get started."), ChromeColours::secondary, m_empty);
    invitation->setFont(HomePalette::font(13.5));
    invitation->setAlignment(Qt::AlignHCenter);
    invitation->setMaximumWidth(340);
    empty->addWidget(invitation, 0, Qt::AlignHCenter);
    column->addWidget(m_empty);

    // The page itself resumes dormant panels and selects projects.
    HomeFieldActions own = m_actions;
    // These handlers go into a copy, so m_actions keeps the caller's, and they are set before the
    // copy is handed to the section.
    own.onResumeDormant = [this](const QString& projectId) { resumeDormant(projectId); };
    own.onFocusProject = [this](const QString& projectId) {
        if (m_window.setSelectedProjectId)
            m_window.setSelectedProjectId(projectId);
    };
    // A block can only be expanded here; the set is emptied again in showEvent. A repeated request
    // for the same block returns before the refresh.
    own.onExpandBlock = [this](const QString& projectId) {
        if (m_expanded.contains(projectId))
            return;
        m_expanded.insert(projectId);
        refresh();
    };
    m_section = new HomeFieldSection(own, dictation, m_content);
    column->addWidget(m_section);

    // The error line of a failed panel start.
    m_errorLine = new QWidget(m_content);
    m_errorLine->setObjectName(QStringLiteral("homeErrorLine"));
    auto* error = new QHBoxLayout(m_errorLine);
    error->setContentsMargins(0, 14, 0, 0);
    error->setSpacing(8);
    auto* symbol = new QLabel(m_errorLine);
    symbol->setPixmap(SymbolImage::icon(QStringLiteral("exclamationmark.triangle.fill"), ChromeColours::red(), 12).pixmap(12, 12));
    error->addWidget(symbol);
    m_errorText = new ToneLabel(QString(), [](const QPalette&) { return ChromeColours::red(); }, m_errorLine);
    m_errorText->setObjectName(QStringLiteral("homeErrorText"));
    m_errorText->setFont(HomePalette::font(11));
    error->addWidget(m_errorText, 1);
    m_repair = new QPushButton(QStringLiteral("Re-provision Account"), m_errorLine);
    m_repair->setObjectName(QStringLiteral("repairAccount"));
    m_repair->setFlat(true);
    m_repair->setFont(HomePalette::font(11));
    m_repair->setCursor(Qt::PointingHandCursor);
    QPalette link = m_repair->palette();
    link.setColor(QPalette::ButtonText, ChromeColours::systemAccent());
    m_repair->setPalette(link);
    connect(m_repair, &QPushButton::clicked, this, &HomeView::repairIdentity);
    error->addWidget(m_repair);
    column->addWidget(m_errorLine);
    column->addStretch(1);
    setWidget(page);
    // Brings the page into a valid state before the first setContent: without blocks the
    // invitation shows, and the header and the section are hidden.
    refresh();
}

// Replaces all that is shown in one go. The expanded blocks and a recorded failure are not
// touched, so new content does not fold a block or wipe an error the user has yet to read.
void HomeView::setContent(const QList<ProjectBlock>& blocks, const Space& space, const QColor& spaceAccent,
                          const QList<AgentID>& agents)
{
    m_blocks = blocks;
    m_space = space;
    m_accent = spaceAccent;
    m_agents = agents;
    refresh();
}

QStringList HomeView::headerTexts() const
{
    QStringList texts{m_name->text(), m_summary->text()};
    // Asks whether the label would show if the header did, so the answer does not depend on the
    // page being on screen.
    if (m_needYou->isVisibleTo(m_header))
        texts.append(m_needYou->text());
    return texts;
}

void HomeView::refresh()
{
    const bool any = !m_blocks.isEmpty();
    m_header->setVisible(any);
    m_empty->setVisible(!any);
    m_section->setVisible(any);
    // Without blocks the labels and the section keep their former contents, merely hidden; they
    // are filled again as soon as there is a block.
    if (any) {
        const HomeField::Summary summary = HomeField::summary(m_blocks);
        PlainText::setLine(m_name, m_space.name.value_or(QStringLiteral("Orlo")).toUpper());
        m_summary->setText(summary.line);
        m_needYou->setVisible(summary.needYou.has_value());
        m_needYou->setText(summary.needYou.value_or(QString()).toUpper());
        m_section->setBlocks(m_blocks, m_expanded, m_accent, m_agents);
    }
    showError();
}

void HomeView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. The user has not left the page then, so the expanded blocks and the error stay.
    if (event->spontaneous())
        return;
    // Nothing to reset, so the cost of a refresh is spared.
    if (m_expanded.isEmpty() && !m_errorMessage)
        return;
    m_expanded.clear();
    m_errorMessage.reset();
    m_lastLaunchFailure.reset();
    refresh();
}

void HomeView::recordLaunchFailure(const HomeLaunchFailure& failure)
{
    m_errorMessage = failure.text;
    m_lastLaunchFailure = failure.error;
    // The line must be made visible before the deferred scroll below, which skips a hidden one.
    showError();
    // The line sits under the blocks: bring it into view.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop rather than at once, so that the layout can first give the
        // newly shown line its place. By then the page may have been left, hence the check; with
        // the page as the timer's context, the call is dropped if the page is destroyed first.
        if (m_errorLine->isVisible())
            ensureWidgetVisible(m_errorLine);
    });
}

void HomeView::showError()
{
    // Without a failure of its own, the page says why its lists may be old.
    std::optional<QString> shown = m_errorMessage;
    // The reason is asked for anew on each call and not stored, so it vanishes at the next refresh
    // once the lists are current. A failure of the page's own hides it.
    if (!shown && m_window.staleReason) {
        if (const std::optional<QString> stale = m_window.staleReason())
            shown = QStringLiteral("Home may be out of date: ") + *stale;
    }
    m_errorLine->setVisible(shown.has_value());
    m_errorText->setText(shown.value_or(QString()));
    // Repair is offered for a missing configuration directory only, and only when the space has an
    // identity to repair. A stale reason alone does not bring up the button.
    const bool repairable = m_lastLaunchFailure && m_lastLaunchFailure->kind == PanelLaunchError::Kind::missingConfigDirectory
        && m_space.identityId.has_value();
    m_repair->setVisible(repairable);
}

void HomeView::repairIdentity()
{
    // Repeats the button's conditions because this method is public and can be called while the
    // button is hidden; it also guards the dereference of the identity and the call of an unset
    // callback.
    if (!m_lastLaunchFailure || m_lastLaunchFailure->kind != PanelLaunchError::Kind::missingConfigDirectory
        || !m_space.identityId || !m_window.repairIdentity)
        return;
    const Status repaired = m_window.repairIdentity(*m_space.identityId);
    if (repaired) {
        m_errorMessage.reset();
        m_lastLaunchFailure.reset();
    } else {
        // Only the text changes. The launch failure stays, so the button remains and the user can
        // try again.
        m_errorMessage = QStringLiteral("Couldn't re-provision that account: ") + repaired.reason();
    }
    showError();
}

// Wakes the project's stopped panels in order and then selects the project, unless a wake failed.
// An id that is not among the space's projects wakes nothing but is still selected.
void HomeView::resumeDormant(const QString& projectId)
{
    std::optional<HomeLaunchFailure> failed;
    for (const auto& [id, panelIds] : m_space.projects) {
        if (id != projectId)
            continue;
        for (const QString& panelId : panelIds) {
            // Without an isRunning callback every panel counts as stopped and is passed to wake.
            if (m_window.isRunning && m_window.isRunning(panelId))
                continue;
            if (!m_window.wake)
                continue;
            // A failed wake does not stop the others.
            if (std::optional<HomeLaunchFailure> failure = m_window.wake(panelId); failure && !failed)
                failed = failure;
        }
        break;
    }
    // Only the first failure is reported. With three panels of which the first runs, the second
    // fails and the third starts, the error is the second's, the third has been woken, and the
    // project is not selected.
    if (failed) {
        // The page stays so that the reason shows.
        recordLaunchFailure(*failed);
        return;
    }
    if (m_window.setSelectedProjectId)
        m_window.setSelectedProjectId(projectId);
}

} // namespace orlo
