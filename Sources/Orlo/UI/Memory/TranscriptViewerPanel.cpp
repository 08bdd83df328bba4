/*
 * Shows a past session's conversation and, if it has one, its memory card, and runs the refresh
 * that proposes a new card. The card text, the Chat/Summary choice and the model's state are the
 * shared state; whatever changes one of them ends in refresh(), which sets the widgets from all
 * three. A refresh goes from the summary button through startSummaryRefresh() to the model and the
 * sheet, whose buttons lead back to saveSummary(), discardSummaryRefresh() or another start.
 * Storage and closing are left to the Actions callbacks.
 */
#include "TranscriptViewerPanel.h"
#include "OrloCore/Foundation/OutsideText.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"
#include "OrloSessionUI/Pages/DocumentHTML.h"
#include "OrloSessionUI/Sessions/SessionDetailView.h"
#include "OrloSessionUI/WebView/DocumentView.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalTheme.h"
#include "Orlo/UI/Chrome/DocumentFileLink.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/ThemedGlyphs.h"
#include "Orlo/UI/Memory/SessionSummaryRefreshSheet.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Reaches the user as the Failed message on the sheet when a card could not be stored.
const QString couldNotSave = QStringLiteral("Couldn't save the summary. Your previous memory card is unchanged.");

// Only makes the button checkable; the button group in the constructor makes the pair exclusive.
QToolButton* segment(const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

// Falls back to the session's own agent in three cases: no card, text that does not parse, and an
// author not listed here.
QString TranscriptViewerPanel::writer(const std::optional<QString>& markdown)
{
    const std::optional<MemoryCard> card = markdown ? MemoryCardMarkdown::parse(*markdown) : std::nullopt;
    if (!card)
        return QStringLiteral("the session's own agent");
    if (card->author == QLatin1String("orlo-reaper"))
        return QStringLiteral("Orlo's reaper");
    if (card->author == QLatin1String("orlo-refresh"))
        return QStringLiteral("Orlo at your request");
    if (card->author == QLatin1String("user"))
        return QStringLiteral("you");
    return QStringLiteral("the session's own agent");
}

// The blank line ends the Markdown quote; without it, the card's first paragraph could be drawn
// into the quoted line.
QString TranscriptViewerPanel::summaryMarkdownPage(const QString& markdown)
{
    return QStringLiteral("> Summary written by ") + writer(markdown) + QStringLiteral(" \u2014 unverified.\n\n") + markdown;
}

// The model's initializer reads m_actions.refresh, so m_actions must stay declared before m_model:
// members are initialized in the order of their declaration.
TranscriptViewerPanel::TranscriptViewerPanel(HistoryRow row, std::shared_ptr<SessionIndex> index, Actions actions,
                                             QWidget* parent)
    : QWidget(parent)
    , m_row(std::move(row))
    , m_index(std::move(index))
    , m_actions(std::move(actions))
    , m_model(new SessionSummaryRefreshModel(m_actions.refresh, this))
{
    setObjectName(QStringLiteral("transcriptViewer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->setSpacing(8);
    auto* clock = new QLabel(this);
    ThemedGlyphs::label(clock, QStringLiteral("clock.arrow.circlepath"), 14, 0.6);
    header->addWidget(clock);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("transcriptTitle"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    // Cut to 420 pixels, measured in the bold font the label uses; the tooltip carries the row's
    // title without that cut.
    PlainText::setText(title, QFontMetrics(headline).elidedText(OutsideText::line(m_row.title), Qt::ElideRight, 420));
    PlainText::setToolTip(title, m_row.title);
    // Ignoring the size hint lets a narrow panel squeeze the title instead of being held open by
    // it.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    if (m_row.accountName) {
        QLabel* badge = PlainText::label(*m_row.accountName, this);
        badge->setObjectName(QStringLiteral("accountBadge"));
        QFont small = badge->font();
        small.setPixelSize(10);
        badge->setFont(small);
        const QColor accent = palette().color(QPalette::Highlight);
        QColor wash = accent;
        // The wash is written with its alpha, as #AARRGGBB; the text colour needs none.
        wash.setAlphaF(0.16f);
        badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 7px; padding: 1px 5px;")
                                 .arg(accent.name(), wash.name(QColor::HexArgb)));
        header->addWidget(badge);
    }
    m_picker = new QWidget(this);
    m_picker->setObjectName(QStringLiteral("chatSummaryPicker"));
    m_picker->setFixedWidth(150);
    auto* pickerRow = new QHBoxLayout(m_picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    m_chatChoice = segment(QStringLiteral("Chat"), m_picker);
    m_summaryChoice = segment(QStringLiteral("Summary"), m_picker);
    auto* group = new QButtonGroup(m_picker);
    group->setExclusive(true);
    group->addButton(m_chatChoice);
    group->addButton(m_summaryChoice);
    pickerRow->addWidget(m_chatChoice);
    pickerRow->addWidget(m_summaryChoice);
    // One connection covers both buttons: in an exclusive pair, choosing Chat switches Summary
    // off, which arrives here as false.
    connect(m_summaryChoice, &QToolButton::toggled, this, [this](bool on) { setShowSummary(on); });
    header->addWidget(m_picker);
    // Takes the picker's place when there is no card; refresh() shows one or the other.
    m_transcriptWord = new QLabel(QStringLiteral("Transcript"), this);
    QFont caption = m_transcriptWord->font();
    caption.setPixelSize(11);
    m_transcriptWord->setFont(caption);
    PaletteTone::followText(m_transcriptWord, QPalette::WindowText, 0.45);
    header->addWidget(m_transcriptWord);
    header->addStretch(1);
    m_summaryButton = new QPushButton(this);
    m_summaryButton->setObjectName(QStringLiteral("summaryButton"));
    m_summaryButton->setFlat(true);
    connect(m_summaryButton, &QPushButton::clicked, this, &TranscriptViewerPanel::startSummaryRefresh);
    header->addWidget(m_summaryButton);
    QToolButton* close =
        ThemedGlyphs::toolButton(QStringLiteral("xmark"), QStringLiteral("Close transcript"), QStringLiteral("closeTranscript"), this);
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_actions.onClose)
            m_actions.onClose();
    });
    header->addWidget(close);
    column->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    column->addWidget(line);

    m_content = new QStackedWidget(this);
    // A supplied chatView replaces the default view and must return a widget, since it is added to
    // the stack at once.
    m_chat = m_actions.chatView ? m_actions.chatView(m_row.sessionId, m_content)
                                : new SessionDetailView(m_row.sessionId, m_index, {}, m_content);
    m_content->addWidget(m_chat);
    // Links to files in the conversation and the summary open nothing: they
    // are shown in the file manager.
    DocumentView::Callbacks links;
    links.onFileLink = [](const QUrl& link) { return DocumentFileLink::handle(link, QString(), {}); };
    // Only a SessionDetailView with a web view gets the link callbacks; another kind of chat view
    // keeps its own handling.
    if (auto* detail = qobject_cast<SessionDetailView*>(m_chat); detail && detail->webView())
        detail->webView()->setCallbacks(links);
    m_summaryPage = DocumentView::create(links, false, m_content);
    m_content->addWidget(m_summaryPage);
    column->addWidget(m_content, 1);

    connect(m_model, &SessionSummaryRefreshModel::stateChanged, this, &TranscriptViewerPanel::refresh);
    m_summaryMarkdown = m_actions.summaryProvider ? m_actions.summaryProvider(m_row.sessionId) : std::nullopt;
    refresh();
}

TranscriptViewerPanel::~TranscriptViewerPanel() = default;

// Asks for the card again on each showing, so one stored while the panel was hidden appears. If
// the card has gone, refresh() falls back to the conversation.
void TranscriptViewerPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_summaryMarkdown = m_actions.summaryProvider ? m_actions.summaryProvider(m_row.sessionId) : std::nullopt;
    refresh();
}

void TranscriptViewerPanel::paintEvent(QPaintEvent*)
{
    // Looks the palette up at every paint, so a repaint is enough to follow a changed appearance.
    QPainter(this).fillRect(rect(), TerminalTheme::palette(DesktopAppearance::effective()).background);
}

void TranscriptViewerPanel::setShowSummary(bool show)
{
    // Skips a repeated choice, and with it a needless rendering of the summary page.
    if (m_showSummary == show)
        return;
    m_showSummary = show;
    refresh();
}

// Can be called at any time after construction, as it derives everything from the current members
// and starts nothing.
void TranscriptViewerPanel::refresh()
{
    const bool hasCard = m_summaryMarkdown.has_value();
    m_picker->setVisible(hasCard);
    m_transcriptWord->setVisible(!hasCard);
    {
        // Keeps the checks set below from firing toggled back into setShowSummary().
        const QSignalBlocker quietChat(m_chatChoice);
        const QSignalBlocker quietSummary(m_summaryChoice);
        // When switching to Summary this call has no effect, since an exclusive group won't
        // uncheck its checked button; checking Summary on the next line then releases Chat.
        m_chatChoice->setChecked(!m_showSummary);
        m_summaryChoice->setChecked(m_showSummary);
    }
    m_summaryButton->setText(hasCard ? QStringLiteral("Refresh Summary") : QStringLiteral("Create Summary"));
    // Tested before the model, so a live session keeps the button disabled whether or not a pass
    // runs. The status is that of the row given at construction.
    if (m_row.status == HistoryRowStatus::live) {
        m_summaryButton->setEnabled(false);
        m_summaryButton->setToolTip(QStringLiteral("A summary can be created after the session stops"));
    } else {
        // Comes back on when the pass ends, because stateChanged leads here.
        m_summaryButton->setEnabled(!m_model->isRunning());
        m_summaryButton->setToolTip(QStringLiteral("Ask this session's agent to propose a new memory card"));
    }
    // The choice may be Summary while no card exists. The conversation shows then, and the choice
    // is kept, so the summary appears once a card arrives.
    if (m_showSummary && hasCard) {
        m_summaryPage->render({DocumentHTML::page(summaryMarkdownPage(*m_summaryMarkdown)), std::nullopt, std::nullopt,
                               std::nullopt});
        m_content->setCurrentWidget(m_summaryPage);
    } else {
        m_content->setCurrentWidget(m_chat);
    }
}

// Follows the session's record to its source path and from there to the agent. A missing index, a
// failed lookup, an unknown session, a record without a path or a path with no matching agent
// gives no name, and the sheet then omits its agent line.
std::optional<QString> TranscriptViewerPanel::summaryAgentName() const
{
    if (!m_index)
        return std::nullopt;
    const Result<std::optional<SessionRecord>> record = m_index->session(m_row.sessionId, QDateTime::currentDateTimeUtc());
    // Three separate checks: the lookup failed, it found no session, or the session has no source
    // path.
    if (!record || !*record || !(*record)->sourcePath)
        return std::nullopt;
    const std::optional<UtilityAgentPolicy::Choice> choice = UtilityAgentPolicy::sourceBound(*(*record)->sourcePath);
    if (!choice)
        return std::nullopt;
    return AgentRegistry::descriptor(choice->agentId).displayName;
}

// Serves both the summary button and the sheet's Retry. On a retry the sheet is still open, so
// only the part after the if runs.
void TranscriptViewerPanel::startSummaryRefresh()
{
    if (!m_sheet) {
        const QString title = m_summaryMarkdown ? QStringLiteral("Refresh Summary") : QStringLiteral("Create Summary");
        auto* sheet = new SessionSummaryRefreshSheet(
            title, m_model, summaryAgentName(),
            {[this] { startSummaryRefresh(); }, [this](const MemoryCard& card) { saveSummary(card); },
             [this] { discardSummaryRefresh(); }},
            this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        // Dismissed by any means: the pass under way no longer counts.
        connect(sheet, &QDialog::finished, this, [this] { m_model->reset(); });
        // The sheet deletes itself on closing and this QPointer then turns null, so the next start
        // builds a new one with a current title.
        m_sheet = sheet;
        sheet->open();
    }
    // Parsed anew for each pass, so a retry works from the latest card. Text that does not parse
    // counts as no card.
    const std::optional<MemoryCard> existing =
        m_summaryMarkdown ? MemoryCardMarkdown::parse(*m_summaryMarkdown) : std::nullopt;
    m_model->start({m_row.sessionId, m_index, existing});
}

void TranscriptViewerPanel::saveSummary(const MemoryCard& card)
{
    // Having no save callback is treated like a failed save. The sheet stays open with the
    // message, and its Retry runs a new pass instead of storing this card again.
    if (!m_actions.onSaveSummary || !m_actions.onSaveSummary(card)) {
        m_model->setState(SessionSummaryRefreshModel::Failed{couldNotSave});
        return;
    }
    // Must come before the reset below: the card may be a reference into the model's Ready state,
    // which the reset can replace.
    m_summaryMarkdown = MemoryCardMarkdown::render(card);
    // Set directly, since setShowSummary() would return early if Summary was already chosen and
    // leave the old card on the page.
    m_showSummary = true;
    discardSummaryRefresh();
    refresh();
}

void TranscriptViewerPanel::discardSummaryRefresh()
{
    // Closing the sheet also emits finished, whose handler resets the model again. Resetting here
    // as well covers the case where no sheet is left.
    m_model->reset();
    if (m_sheet)
        m_sheet->close();
}

} // namespace orlo
