/*
 * Builds a settings form over ReviewerPrefsStore and keeps the two in step. User edits go straight
 * to the store's setters, whose results are handed to the failure notice; the store's change
 * signals then lead to refresh, which reads the values back into the widgets. The edit signals
 * used are ones Qt emits for user input and not for changes made in code, so refresh does not
 * write back to the store. The store may be null or be destroyed early, and the form then shows
 * fallback values.
 */
#include "Orlo/UI/Review/ReviewerSettingsView.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/UI/Review/ReviewChrome.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Review/SecondOpinionState.h"
#include "OrloShell/Review/ReviewerPrefsStore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The colour is given as a function of the palette instead of a fixed value, so it can be worked
// out again for another palette.
QLabel* footer(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(ReviewChrome::font(label->font(), 11));
    PaletteTone::follow(label, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::secondary(p); });
    return label;
}

} // namespace

ReviewerSettingsView::ReviewerSettingsView(ReviewerPrefsStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("reviewerSettings"));
    // The sections scroll where the sheet is shorter than they are, rather
    // than pressing their notes over each other.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("reviewerScroll"));
    // The page takes the viewport's width, so the notes wrap to it and no horizontal bar is
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    auto* column = new QVBoxLayout(page);

    auto* reviewer = new QGroupBox(QStringLiteral("Reviewer"), page);
    auto* reviewerForm = new QFormLayout(reviewer);
    m_agent = new QComboBox(reviewer);
    m_agent->setObjectName(QStringLiteral("reviewerAgent"));
    // Has no item data, unlike the agents added below, and stays at index 0; the activated handler
    // and refresh both rely on that to tell it from a real agent.
    m_agent->addItem(QStringLiteral("Automatic"));
    for (AgentID agent : ReviewerPrefsStore::selectable())
        m_agent->addItem(AgentRegistry::descriptor(agent).displayName, rawValue(agent));
    reviewerForm->addRow(QStringLiteral("Agent"), m_agent);
    reviewerForm->addRow(footer(QStringLiteral("Automatic uses whichever agent this Space's identity is set up for. A choice "
                                               "here is used only where that account exists \u2014 Orlo won't run an agent you "
                                               "have no account for."),
                                reviewer));
    column->addWidget(reviewer);

    m_modelSection = new QGroupBox(QStringLiteral("Model"), page);
    auto* modelForm = new QFormLayout(m_modelSection);
    m_model = new QLineEdit(m_modelSection);
    m_model->setObjectName(QStringLiteral("reviewerModel"));
    modelForm->addRow(QStringLiteral("Model"), m_model);
    // Starts empty because its text names the effective agent; refresh fills it in.
    m_modelFooter = footer(QString(), m_modelSection);
    modelForm->addRow(m_modelFooter);
    column->addWidget(m_modelSection);

    auto* asked = new QGroupBox(QStringLiteral("What it is asked"), page);
    auto* askedColumn = new QVBoxLayout(asked);
    m_prompt = new QPlainTextEdit(asked);
    m_prompt->setObjectName(QStringLiteral("reviewerPrompt"));
    m_prompt->setReadOnly(true);
    m_prompt->setFixedHeight(220);
    m_prompt->setFont(ReviewChrome::font(font(), 10, QFont::Normal, true));
    m_prompt->setPlainText(SecondOpinionPrompt::placeholderText());
    askedColumn->addWidget(m_prompt);
    askedColumn->addWidget(footer(QStringLiteral("Read-only in this version. The prompt and the findings format are one thing "
                                                 "\u2014 a prompt edited on its own produces a file Orlo cannot read \u2014 so "
                                                 "editing both arrives together."),
                                  asked));
    column->addWidget(asked);
    // Takes up the spare height, so the groups stay together at the top of a tall pane.
    column->addStretch(1);

    m_saveFailure = new SaveFailureNotice(this);
    // Qt emits activated when the user picks an entry, even the current one, but not for
    // setCurrentIndex, so the call in refresh cannot come back here as a save.
    connect(m_agent, &QComboBox::activated, this, [this](int index) {
        if (!m_store)
            return;
        const QVariant raw = m_agent->itemData(index);
        // The Automatic entry has invalid data and is stored as no agent at all; any other entry
        // is turned back from its raw string into an AgentID.
        m_saveFailure->report(m_store->setAgentId(raw.isValid() ? agentIDFromRawValue(raw.toString()) : std::nullopt),
                              QStringLiteral("the reviewer"));
    });
    // Saves on each edit, not on leaving the field. textEdited stays silent for setText, so
    // refresh may fill the field without causing another save.
    connect(m_model, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_store)
            m_saveFailure->report(m_store->setModelId(text), QStringLiteral("the reviewer's model"));
    });
    // Both signals run the full refresh, because the choice of agent also decides whether the
    // model section shows and what its placeholder and note say.
    if (m_store) {
        connect(m_store, &ReviewerPrefsStore::agentIdChanged, this, &ReviewerSettingsView::refresh);
        connect(m_store, &ReviewerPrefsStore::modelIdChanged, this, &ReviewerSettingsView::refresh);
    }
    // Runs without a store as well, so the widgets are filled in either way.
    refresh();
}

QString ReviewerSettingsView::modelFooter() const
{
    return m_modelFooter->text();
}

QString ReviewerSettingsView::promptText() const
{
    return m_prompt->toPlainText();
}

void ReviewerSettingsView::refresh()
{
    // The picker shows what was chosen, while the rest of the pane follows the agent in effect.
    // With no choice stored it stands on Automatic, index 0, and the note below the model still
    // names the effective agent.
    const std::optional<AgentID> chosen = m_store ? m_store->agentId() : std::nullopt;
    m_agent->setCurrentIndex(chosen ? m_agent->findData(rawValue(*chosen)) : 0);
    const AgentID effective = m_store ? m_store->effectiveAgent() : AgentID::claudeCode;
    const AgentDescriptor& agent = AgentRegistry::descriptor(effective);
    // An agent whose descriptor has no flag for passing a model gets no model field; a model
    // already stored is left as it is.
    m_modelSection->setVisible(agent.headlessModelFlag.has_value());
    // No stored model counts as an empty string, which clears the field. If the store holds "abc"
    // while the field reads "abc " with a space just typed, the trimmed texts match and setText is
    // skipped, so the space and the cursor stay where they are.
    const QString stored = m_store ? m_store->modelId().value_or(QString()) : QString();
    // Typing is not overwritten by its own trimmed echo.
    if (m_model->text().trimmed() != stored)
        m_model->setText(stored);
    // Shows the agent's default model while the field is empty, or nothing if the descriptor names
    // none.
    m_model->setPlaceholderText(agent.headlessDefaultModelName.value_or(QString()));
    m_modelFooter->setText(QStringLiteral("Leave this empty to use ") + agent.displayName
                           + QStringLiteral("'s own default. Orlo passes through whatever you type; a name your account "
                                            "cannot serve fails the pass and says so, rather than quietly running on "
                                            "something else."));
}

} // namespace orlo
