/*
 * Mirrors the state of a SessionSummaryRefreshModel in a dialog. The constructor builds three
 * stacked pages, and each stateChanged signal runs refresh(), which fills the matching page and
 * brings it forward. The buttons only call the supplied actions; the sheet neither starts a pass
 * nor closes itself, so its owner does both. The text accessors read the widgets, not the model.
 */
#include "SessionSummaryRefreshSheet.h"

#include "OrloCore/Memory/MemoryCardMarkdown.h"
#include "OrloShell/Companions/SessionSummaryRefreshModel.h"
#include "Orlo/UI/Chrome/BusySpinner.h"

#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/ThemedGlyphs.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Agent names and failure messages pass through here, so the label is fixed to plain text and
// wraps to the sheet's width.
QLabel* faded(const QString& text, int pixels, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    label->setFont(font);
    PaletteTone::followText(label, QPalette::WindowText, 0.65);
    return label;
}

} // namespace

// The model is not owned: it must be non-null here for the connection, but may go away later,
// which the QPointer covers. The three actions are called without a check, so each needs a target.
SessionSummaryRefreshSheet::SessionSummaryRefreshSheet(const QString& title, SessionSummaryRefreshModel* model,
                                                       std::optional<QString> agentName, Actions actions, QWidget* parent)
    : QDialog(parent), m_model(model), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("summaryRefreshSheet"));
    setWindowTitle(title);
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(17);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    column->addWidget(heading);
    // With no name known, the line is left out altogether and takes up no spacing.
    if (agentName) {
        QLabel* line = faded(QStringLiteral("Runs one background pass with ") + *agentName
                                 + QStringLiteral(", using this session's account."),
                             11, QFont::Normal, this);
        line->setObjectName(QStringLiteral("agentLine"));
        column->addWidget(line);
    }

    // The order in which pages are added fixes their indexes: 0 reading, 1 failed, 2 ready.
    // refresh() and shownState() use these numbers, so a new page belongs at the end.
    m_states = new QStackedWidget(this);
    auto* reading = new QWidget(m_states);
    auto* readingRow = new QHBoxLayout(reading);
    readingRow->setContentsMargins(0, 0, 0, 0);
    readingRow->setSpacing(8);
    readingRow->addWidget(new BusySpinner(14, reading));
    readingRow->addWidget(faded(QStringLiteral("Reading the conversation\u2026"), 13, QFont::Normal, reading), 1);
    m_states->addWidget(reading);

    auto* failed = new QWidget(m_states);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->setContentsMargins(0, 0, 0, 0);
    failedColumn->setSpacing(16);
    // Stays empty until the first failure supplies a message.
    m_failure = faded(QString(), 13, QFont::Normal, failed);
    m_failure->setObjectName(QStringLiteral("failure"));
    failedColumn->addWidget(m_failure);
    auto* failedButtons = new QHBoxLayout;
    auto* discardFailed = new QPushButton(QStringLiteral("Discard"), failed);
    // Captures this and looks the action up at the click. Whoever supplied it has to close the
    // sheet.
    connect(discardFailed, &QPushButton::clicked, this, [this] { m_actions.discard(); });
    failedButtons->addWidget(discardFailed);
    failedButtons->addStretch(1);
    m_retry = new QPushButton(QStringLiteral("Retry"), failed);
    m_retry->setObjectName(QStringLiteral("retry"));
    m_retry->setDefault(true);
    connect(m_retry, &QPushButton::clicked, this, [this] { m_actions.retry(); });
    failedButtons->addWidget(m_retry);
    failedColumn->addLayout(failedButtons);
    m_states->addWidget(failed);

    auto* ready = new QWidget(m_states);
    auto* readyColumn = new QVBoxLayout(ready);
    readyColumn->setContentsMargins(0, 0, 0, 0);
    readyColumn->setSpacing(16);
    readyColumn->addWidget(faded(QStringLiteral("Proposed summary"), 11, QFont::DemiBold, ready));
    m_proposed = new QPlainTextEdit(ready);
    m_proposed->setObjectName(QStringLiteral("proposed"));
    // The text is for reading only: Save passes on the card from the model, so edits here would be
    // lost.
    m_proposed->setReadOnly(true);
    m_proposed->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Between 220 and 420 pixels the layout decides the height; longer cards scroll.
    m_proposed->setMinimumHeight(220);
    m_proposed->setMaximumHeight(420);
    m_proposed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    readyColumn->addWidget(m_proposed);
    auto* readyButtons = new QHBoxLayout;
    auto* discardReady = new QPushButton(QStringLiteral("Discard"), ready);
    connect(discardReady, &QPushButton::clicked, this, [this] { m_actions.discard(); });
    readyButtons->addWidget(discardReady);
    readyButtons->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Save Summary"), ready);
    m_save->setObjectName(QStringLiteral("saveSummary"));
    m_save->setDefault(true);
    // Reads the state at the click rather than keeping a copy, so nothing is saved if the model is
    // gone or has left Ready. The card is passed by reference out of the model's state, so the
    // save action must be done with it before it changes that state.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        if (const auto* shown = std::get_if<SessionSummaryRefreshModel::Ready>(&m_model->state()))
            m_actions.save(shown->card);
    });
    readyButtons->addWidget(m_save);
    readyColumn->addLayout(readyButtons);
    m_states->addWidget(ready);
    column->addWidget(m_states);

    connect(model, &SessionSummaryRefreshModel::stateChanged, this, &SessionSummaryRefreshSheet::refresh);
    // Picks up a model that has already moved on before the sheet was connected; without this, it
    // would show the reading page until the next change.
    refresh();
}

// Sets the text before switching pages, so a page never comes forward with the text of an earlier
// pass.
void SessionSummaryRefreshSheet::refresh()
{
    // When the model has been destroyed, the last page simply stays.
    if (!m_model)
        return;
    const SessionSummaryRefreshModel::State& state = m_model->state();
    if (const auto* failed = std::get_if<SessionSummaryRefreshModel::Failed>(&state)) {
        m_failure->setText(failed->message);
        m_states->setCurrentIndex(1);
    } else if (const auto* ready = std::get_if<SessionSummaryRefreshModel::Ready>(&state)) {
        // Renders the card to its Markdown form, which is what the user judges before saving.
        m_proposed->setPlainText(MemoryCardMarkdown::render(ready->card));
        m_states->setCurrentIndex(2);
    } else {
        // Any state other than Failed or Ready counts as reading, including that of a model that
        // has not started.
        m_states->setCurrentIndex(0);
    }
    // Lets the height follow the new content; the width stays fixed at 560.
    adjustSize();
}

// Derived from the visible page, so it tells what the user sees even after the model is gone.
QString SessionSummaryRefreshSheet::shownState() const
{
    switch (m_states->currentIndex()) {
    case 1: return QStringLiteral("failed");
    case 2: return QStringLiteral("ready");
    default: return QStringLiteral("reading");
    }
}

// Keeps the latest failure after the sheet moves to another page, because refresh() writes this
// label only on Failed. Check shownState() first.
QString SessionSummaryRefreshSheet::failureText() const
{
    return m_failure->text();
}

// Likewise holds the last proposed card during a later retry, and is empty before the first one.
QString SessionSummaryRefreshSheet::proposedText() const
{
    return m_proposed->toPlainText();
}

} // namespace orlo
