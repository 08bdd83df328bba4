/*
 * Builds a settings pane with a list of custom agents on the left and an editor on the right. The
 * form is a view of m_draft: user edits are written to the draft and followed by refreshEditor,
 * which works out the title, page, buttons and notices from it. Selecting an agent or starting a
 * new one replaces the draft and then loads it into the form; save turns the draft into an agent
 * and hands it to the store, whose change signal rebuilds the list. m_filling marks changes the
 * code itself makes to widgets, so that their signals are not taken for user input. Model choices
 * come from a separate models store, whose changes redraw just the model field.
 */
#include "Orlo/UI/Agents/AgentsSettingsView.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Chrome/WindowAlert.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Accounts/AgentModelsStore.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/IdentityStore.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// List rows carry the agent's id and symbol name under these roles. Headings have neither and the
// built-in row has no id, which is how the other methods tell them from custom agents.
constexpr int idRole = Qt::UserRole + 1;
constexpr int symbolRole = Qt::UserRole + 2;

QFont sized(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// The 32 pixel pixmap has a device ratio of 2, so it measures 16 by 16 in painter units. The 14
// unit symbol starts at 1, leaving a margin of 1 on each side.
QIcon symbol(const QString& name, const QColor& colour)
{
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    SymbolImage::paint(painter, name, QRectF(1, 1, 14, 14), colour);
    return QIcon(pixmap);
}

// The editor's title on one line, cut short with an ellipsis where the
// editor is narrower: a long name never widens the editor past its Save.
class EditorTitle : public QLabel {
public:
    explicit EditorTitle(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    // A minimum width of zero lets the layout shrink the title below its text width; a plain
    // QLabel would ask for room for the text.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        // The text is shortened while painting, so text() still holds the full name and a wider
        // editor shows more of it without being told.
        painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

QLabel* secondary(const QString& text, QWidget* parent, qreal points = 10)
{
    auto* label = new QLabel(text, parent);
    label->setFont(sized(parent->font(), points));
    label->setWordWrap(true);
    // The colour is passed as a function of the palette, not as a fixed value, so it can be worked
    // out again for another palette.
    PaletteTone::follow(label, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::secondary(p); });
    return label;
}

// A titled field: headline title, the control, a caption note.
QWidget* field(const QString& title, QWidget* control, const QString& note, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, box);
        heading->setFont(sized(parent->font(), 11, QFont::DemiBold));
        column->addWidget(heading);
    }
    // Most controls arrive without a parent, so the box takes ownership here and they are
    // destroyed along with it.
    control->setParent(box);
    column->addWidget(control);
    if (!note.isEmpty())
        column->addWidget(secondary(note, box));
    return box;
}

// The inverse of indexOf. Both rely on the order in which the constructor adds the entries to
// m_runtime: Automatic 0, Claude Code 1, Codex 2. Another index, such as the -1 of a combo box
// without a selection, reads as automatic.
CustomAgentRuntime runtimeAt(int index)
{
    switch (index) {
    case 1:
        return CustomAgentRuntime::claude;
    case 2:
        return CustomAgentRuntime::openAICodex;
    default:
        return CustomAgentRuntime::automatic;
    }
}

int indexOf(CustomAgentRuntime runtime)
{
    switch (runtime) {
    case CustomAgentRuntime::automatic:
        return 0;
    case CustomAgentRuntime::claude:
        return 1;
    case CustomAgentRuntime::openAICodex:
        return 2;
    }
    // Reached only by a value that matches none of the cases; it then shows as Automatic.
    return 0;
}

} // namespace

const QString AgentsSettingsView::defaultInstructions = QStringLiteral(
    "You are a specialist focused on a clear outcome.\n\nWhen working:\n- Prioritize the evidence that changes the "
    "result.\n- Stay within the task you were given.\n- Do not claim work is complete before verifying it.\n\nBefore "
    "finishing:\n- Verify your conclusions or changes.\n- Report the result and any remaining uncertainty.");

// Sets just the instructions; the other fields keep the defaults of CustomAgentDraft.
CustomAgentDraft AgentsSettingsView::newAgentTemplate()
{
    CustomAgentDraft draft;
    draft.instructions = defaultInstructions;
    return draft;
}

// An agent without a model gets an empty string in the draft, which the form presents as the
// runtime's default.
CustomAgentDraft AgentsSettingsView::draftOf(const CustomAgent& agent)
{
    return {agent.id, agent.name, agent.description, agent.instructions, agent.preferredRuntime,
            agent.model.value_or(QString())};
}

AgentsSettingsView::AgentsSettingsView(CustomAgentsStore* store, WorkspaceController* workspace, AgentModelsStore* models,
                                       QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_workspace(workspace)
    , m_models(models ? models : new AgentModelsStore({}, this))
{
    // The view takes ownership of the models store, also of one the caller passed in, so it is
    // destroyed with the view. The agents store and the workspace are not reparented and may be
    // null, which is why the methods test them before use.
    m_models->setParent(this);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    // The list and its button bar.
    auto* left = new QWidget(split);
    left->setMinimumWidth(180);
    // The list stays between 180 and 230 wide. The stretch factor set below gives spare width to
    // the editor instead.
    left->setMaximumWidth(230);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    m_list = new QListWidget(left);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(16, 16));
    leftColumn->addWidget(m_list, 1);
    auto* bar = new QWidget(left);
    bar->setAutoFillBackground(true);
    PaletteTone::follow(bar, QPalette::Window, [](const QPalette& p) {
        return ChromeColours::mix(p.color(QPalette::Window), ChromeColours::primary(p), 0.035);
    });
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 7, 10, 7);
    barRow->setSpacing(8);
    m_add = new QToolButton(bar);
    m_add->setAutoRaise(true);
    m_add->setToolTip(QStringLiteral("Create an agent"));
    m_remove = new QToolButton(bar);
    m_remove->setAutoRaise(true);
    m_remove->setToolTip(QStringLiteral("Delete the selected agent"));
    barRow->addWidget(m_add);
    barRow->addWidget(m_remove);
    barRow->addStretch(1);
    leftColumn->addWidget(bar);
    split->addWidget(left);

    // The editor.
    auto* scroll = new QScrollArea(split);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumWidth(430);
    auto* editor = new QWidget(scroll);
    auto* editorColumn = new QVBoxLayout(editor);
    editorColumn->setContentsMargins(24, 24, 24, 24);
    editorColumn->setSpacing(22);
    auto* header = new QHBoxLayout;
    m_title = new EditorTitle(editor);
    m_title->setFont(sized(font(), 17, QFont::DemiBold));
    header->addWidget(m_title, 1, Qt::AlignBaseline);
    header->addStretch(1);
    // A save or delete the settings file refused says so beside Save, where
    // the click was, not below the form.
    m_writeFailureLabel = new QLabel(editor);
    m_writeFailureLabel->setObjectName(QStringLiteral("agentWriteFailure"));
    m_writeFailureLabel->setFont(sized(font(), 11));
    m_writeFailureLabel->setTextFormat(Qt::PlainText);
    m_writeFailureLabel->setWordWrap(true);
    m_writeFailureLabel->setMaximumWidth(320);
    m_writeFailureLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    {
        QPalette red = m_writeFailureLabel->palette();
        red.setColor(QPalette::WindowText, ChromeColours::red());
        m_writeFailureLabel->setPalette(red);
    }
    // Starts hidden; refreshEditor shows it while m_writeFailure holds a message.
    m_writeFailureLabel->hide();
    header->addWidget(m_writeFailureLabel, 0, Qt::AlignVCenter);
    m_save = new QPushButton(QStringLiteral("Save"), editor);
    m_save->setDefault(false);
    // Inside a dialog, an auto-default button could be pressed by Return in one of the line edits,
    // which would save half-typed input.
    m_save->setAutoDefault(false);
    header->addWidget(m_save, 0, Qt::AlignBaseline);
    editorColumn->addLayout(header);

    // The order of the pages matters: refreshEditor picks them by index, with the empty state at 0
    // and the form at 1.
    m_body = new QStackedWidget(editor);
    // The empty state.
    auto* empty = new QWidget(m_body);
    empty->setMinimumHeight(280);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(m_emptyIcon);
    auto* emptyTitle = new QLabel(QStringLiteral("Create an agent"), empty);
    emptyTitle->setFont(sized(font(), 14, QFont::DemiBold));
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(emptyTitle);
    auto* emptyText = secondary(QStringLiteral("Give a reusable role to Claude Code or Codex."), empty, 11);
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    m_body->addWidget(empty);

    // The form.
    auto* form = new QWidget(m_body);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(18);
    m_name = new QLineEdit;
    m_name->setPlaceholderText(QStringLiteral("Accessibility reviewer"));
    formColumn->addWidget(field(QStringLiteral("Name"), m_name, QStringLiteral("Shown in the New tray and panel header."), form));
    m_description = new QLineEdit;
    m_description->setPlaceholderText(QStringLiteral("Reviews UI changes for accessibility regressions"));
    formColumn->addWidget(field(QStringLiteral("Description"), m_description, QStringLiteral("Shown in the Agent tray."), form));
    m_instructions = new QPlainTextEdit;
    m_instructions->setMinimumHeight(190);
    m_instructions->setFont(sized(font(), 12));
    // A styled editor keeps the colours it was first polished with, its
    // scroll bar's too: the sheet is set again, in the inherited text colour,
    // after a theme switch.
    PaletteTone::keepStyleSheet(m_instructions,
                                QStringLiteral("QPlainTextEdit { border: 1px solid rgba(128,128,128,0.25); border-radius: 7px;"
                                               " background: rgba(128,128,128,0.06); padding: 7px; color: palette(text); }"));
    formColumn->addWidget(field(QStringLiteral("Instructions"), m_instructions,
                                QStringLiteral("Describe priorities, boundaries, verification, and the expected result."), form));
    auto* divider = new QFrame(form);
    divider->setFrameShape(QFrame::HLine);
    formColumn->addWidget(divider);
    m_runtime = new QComboBox;
    // Keep this order in step with runtimeAt and indexOf, which translate between positions and
    // runtimes.
    m_runtime->addItems({QStringLiteral("Automatic"), QStringLiteral("Claude Code"), QStringLiteral("Codex")});
    m_runtime->setMaximumWidth(220);
    formColumn->addWidget(field(QStringLiteral("Run with"), m_runtime,
                                QStringLiteral("Automatic asks you at launch. A preference is still changeable in the tray."),
                                form));
    // Holds two alternative inputs for the same draft field: a free text box and a combo box for
    // Codex. refreshModelField shows one of them at a time.
    auto* modelBox = new QWidget;
    auto* modelColumn = new QVBoxLayout(modelBox);
    modelColumn->setContentsMargins(0, 0, 0, 0);
    modelColumn->setSpacing(5);
    auto* modelRow = new QHBoxLayout;
    modelRow->setSpacing(8);
    m_model = new QLineEdit(modelBox);
    m_model->setMaximumWidth(300);
    modelRow->addWidget(m_model);
    m_codexModels = new QComboBox(modelBox);
    m_codexModels->setMaximumWidth(300);
    modelRow->addWidget(m_codexModels);
    auto* busy = new QProgressBar(modelBox);
    // A range from 0 to 0 makes Qt show a busy indicator instead of a percentage, since the length
    // of a model lookup is not known.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(24, 8);
    m_progress = busy;
    modelRow->addWidget(m_progress);
    m_modelsMenu = new QToolButton(modelBox);
    m_modelsMenu->setText(QStringLiteral("Models"));
    m_modelsMenu->setToolTip(QStringLiteral("Choose an available model"));
    m_modelsMenu->setAutoRaise(true);
    m_modelsMenu->setPopupMode(QToolButton::InstantPopup);
    // The menu belongs to the button and starts empty; refreshModelField fills it again each time
    // it runs.
    m_modelsMenu->setMenu(new QMenu(m_modelsMenu));
    modelRow->addWidget(m_modelsMenu);
    modelRow->addStretch(1);
    modelColumn->addLayout(modelRow);
    m_errorRow = new QWidget(modelBox);
    auto* errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(7);
    m_errorText = secondary(QString(), m_errorRow, 9);
    errorRow->addWidget(m_errorText);
    m_tryAgain = new QPushButton(QStringLiteral("Try again"), m_errorRow);
    m_tryAgain->setFlat(true);
    m_tryAgain->setFont(sized(font(), 9));
    m_tryAgain->setCursor(Qt::PointingHandCursor);
    errorRow->addWidget(m_tryAgain);
    errorRow->addStretch(1);
    modelColumn->addWidget(m_errorRow);
    formColumn->addWidget(field(QStringLiteral("Model"), modelBox, QStringLiteral("Leave empty to use the runtime's default."), form));
    m_notice = new QLabel(form);
    m_notice->setFont(sized(font(), 10));
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    formColumn->addWidget(m_notice);
    formColumn->addStretch(1);
    m_body->addWidget(form);
    editorColumn->addWidget(m_body, 1);
    scroll->setWidget(editor);
    split->addWidget(scroll);
    split->setStretchFactor(1, 1);
    split->setSizes({205, 600});

    // Asks before deleting and runs the given callback only if the Delete button was clicked;
    // Cancel or closing the box runs nothing. It is a replaceable function member, so the caller
    // passes the deletion in and does not wait for a return value.
    confirmDelete = [this](std::function<void()> confirmed) {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Delete this agent?"),
                                    QStringLiteral("Delete this agent?"), QMessageBox::NoButton, this);
        box->setInformativeText(QStringLiteral("Past sessions are kept, but this agent will no longer appear in the New tray."));
        QPushButton* remove = box->addButton(QStringLiteral("Delete Agent"), QMessageBox::DestructiveRole);
        WindowAlert::makeCancelDefault(box, box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // open() returns at once, so the answer arrives through finished. The box is deleted later
        // by the event loop, so both captured pointers are still valid in this handler.
        connect(box, &QMessageBox::finished, this, [box, remove, confirmed] {
            if (box->clickedButton() == remove && confirmed)
                confirmed();
        });
        box->open();
    };

    connect(m_add, &QToolButton::clicked, this, &AgentsSettingsView::beginNew);
    connect(m_remove, &QToolButton::clicked, this, [this] {
        if (confirmDelete)
            confirmDelete([this] { deleteSelected(); });
    });
    connect(m_save, &QPushButton::clicked, this, &AgentsSettingsView::save);
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Clearing and refilling the list also changes the current row. Without this test, such a
        // change would be treated as the user choosing another agent.
        if (m_filling)
            return;
        // No current item, or a row without an id, becomes nullopt.
        const QVariant id = item ? item->data(idRole) : QVariant();
        listSelected(id.isValid() ? std::optional(id.toUuid()) : std::nullopt);
    });
    // textEdited fires for typing but not for setText, so the line edits need no m_filling test.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_draft.name = text;
        refreshEditor();
    });
    connect(m_description, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_draft.description = text;
        refreshEditor();
    });
    connect(m_instructions, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires for setPlainText, so loading a draft has to be filtered out here.
        if (m_filling)
            return;
        m_draft.instructions = m_instructions->toPlainText();
        refreshEditor();
    });
    connect(m_runtime, &QComboBox::currentIndexChanged, this, [this](int index) {
        // currentIndexChanged fires for setCurrentIndex too. Unfiltered, loading a draft could run
        // runtimeChanged and start a model lookup the user did not ask for.
        if (!m_filling)
            runtimeChanged(runtimeAt(index));
    });
    connect(m_model, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_draft.model = text;
        refreshEditor();
    });
    // activated fires only when the user picks an entry, so refilling the combo box does not write
    // to the draft. The item's data is the model id, while its text is the display name.
    connect(m_codexModels, &QComboBox::activated, this, [this](int index) {
        m_draft.model = m_codexModels->itemData(index).toString();
        refreshEditor();
    });
    // Passes force as true, whereas selecting an agent or changing the runtime passes false.
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { refreshModels(m_draft.preferredRuntime, true); });
    connect(m_models, &AgentModelsStore::changed, this, &AgentsSettingsView::refreshModelField);
    if (m_store) {
        connect(m_store, &CustomAgentsStore::agentsChanged, this, &AgentsSettingsView::storeChanged);
        connect(m_store, &CustomAgentsStore::creationRequestedChanged, this, &AgentsSettingsView::creationRequested);
    }
    // Runs last, once the widgets these calls write to exist. The list comes first, then the form
    // and the states derived from the draft.
    refreshList();
    loadDraftIntoForm();
}

// A creation request made while the pane was hidden is served now. Otherwise the first agent is
// selected, but only if nothing is selected and no new draft is open, so hiding and showing the
// pane keeps the user's place.
void AgentsSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_store)
        return;
    if (m_store->creationRequested()) {
        beginNew();
        m_store->setCreationRequested(false);
    } else if (!m_selection && !m_editingNew && !m_store->agents().isEmpty()) {
        select(m_store->agents().first());
    }
}

void AgentsSettingsView::creationRequested()
{
    // While the pane is hidden the request is left set in the store, and showEvent picks it up
    // later. The second test also ends the call that may follow from clearing the request below.
    if (!m_store || !m_store->creationRequested() || !isVisible())
        return;
    beginNew();
    m_store->setCreationRequested(false);
}

// The draft is not reloaded, so edits not yet saved survive a change in the store. The editor is
// still refreshed, because another agent's name may now clash with the draft's.
void AgentsSettingsView::storeChanged()
{
    refreshList();
    refreshEditor();
}

bool AgentsSettingsView::showsForm() const
{
    return m_selection.has_value() || m_editingNew;
}

QString AgentsSettingsView::headerTitle() const
{
    // A new draft keeps this title even after a name is typed, until it is saved.
    if (m_editingNew)
        return QStringLiteral("New agent");
    if (!m_draft.name.isEmpty())
        return m_draft.name;
    return QStringLiteral("Agents");
}

// Compares the trimmed draft name with the stored names, ignoring case: " tester " clashes with a
// stored "Tester". An empty name is not a duplicate; the draft's own validation is consulted
// separately.
bool AgentsSettingsView::duplicateName() const
{
    const QString name = text::trimmedWhitespaceAndNewlines(m_draft.name);
    if (name.isEmpty() || !m_store)
        return false;
    for (const CustomAgent& agent : m_store->agents()) {
        // Skips the agent being edited, which would otherwise clash with its own stored name and
        // block each save that leaves the name alone.
        if (m_draft.id && agent.id == *m_draft.id)
            continue;
        if (agent.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The state is set before the widgets are touched, since markSelection and loadDraftIntoForm read
// it. With no selection the list's current row is cleared, and a failure message from an earlier
// draft is dropped.
void AgentsSettingsView::beginNew()
{
    m_selection.reset();
    m_editingNew = true;
    m_draft = newAgentTemplate();
    m_writeFailure.reset();
    markSelection();
    loadDraftIntoForm();
}

// Replaces the whole draft, including edits not yet saved, with the agent's stored values. The
// form appears first with the model options already known; the lookup started last updates it
// through the changed signal.
void AgentsSettingsView::select(const CustomAgent& agent)
{
    m_selection = agent.id;
    m_editingNew = false;
    m_draft = draftOf(agent);
    m_writeFailure.reset();
    markSelection();
    loadDraftIntoForm();
    refreshModels(agent.preferredRuntime, false);
}

void AgentsSettingsView::save()
{
    // Checked again although Save is disabled for a duplicate, so a direct call cannot store one
    // either. makeAgent may also refuse the draft, in which case nothing is written.
    if (!m_store || duplicateName())
        return;
    const std::optional<CustomAgent> agent = m_draft.makeAgent();
    if (!agent)
        return;
    // A save the settings file did not take keeps the draft open, saying why.
    if (const Status saved = m_store->save(*agent); !saved) {
        m_writeFailure = SaveFailureNotice::message(QStringLiteral("the agent"), saved.reason());
        refreshEditor();
        return;
    }
    // Ends the editing of a new draft: the saved agent becomes the selection and the draft is
    // filled from it. From then on duplicateName skips it by its id.
    select(*agent);
}

// Removes the agent named by m_selection, whatever the draft holds. If the store refuses,
// selection and draft stay as they are and the reason is shown.
void AgentsSettingsView::deleteSelected()
{
    if (!m_selection || !m_store)
        return;
    if (const Status removed = m_store->remove(*m_selection); !removed) {
        m_writeFailure = QStringLiteral("\u26A0 Couldn't delete the agent: ") + removed.reason();
        refreshEditor();
        return;
    }
    // Moves on to the first agent that is left. With none left, selection and new-draft flag are
    // both cleared, so showsForm is false and the empty page appears.
    if (!m_store->agents().isEmpty()) {
        select(m_store->agents().first());
        return;
    }
    m_selection.reset();
    m_editingNew = false;
    m_draft = newAgentTemplate();
    refreshList();
    loadDraftIntoForm();
}

// Handles a row change made by the user; those made under m_filling stop in the signal handler.
// What happens depends on whether a new draft is open, since that draft must not be replaced by
// moving through the list.
void AgentsSettingsView::listSelected(const std::optional<QUuid>& id)
{
    if (m_editingNew) {
        // Only the highlighted row changes; the new draft stays.
        m_selection = id;
        refreshEditor();
        return;
    }
    if (!id) {
        m_selection.reset();
        refreshEditor();
        return;
    }
    if (m_draft.id == id)
        return;
    if (!m_store)
        return;
    // The row holds just an id, so the agent is looked up in the store. If it is no longer there,
    // nothing changes.
    for (const CustomAgent& agent : m_store->agents()) {
        if (agent.id == *id) {
            select(agent);
            return;
        }
    }
}

// Starts a model lookup for a runtime. A runtime that maps to no agent returns early, as there is
// nothing to query.
void AgentsSettingsView::refreshModels(CustomAgentRuntime runtime, bool force)
{
    const std::optional<AgentID> agent = customAgentRuntimeAgentId(runtime);
    if (!agent)
        return;
    // The directory is filled in only if there is an active space and its identity resolves to an
    // Identity. In other cases the lookup goes ahead with nullopt.
    std::optional<QString> configDir;
    if (m_workspace && m_workspace->activeSpaceId()) {
        const auto identity = m_workspace->identityForSpace(*m_workspace->activeSpaceId());
        if (const auto* found = std::get_if<Identity>(&identity))
            configDir = IdentityAgentDirs::configDir(*found, *agent, IdentityStore::defaultRoot());
    }
    m_models->refresh(runtime, configDir, force);
}

void AgentsSettingsView::runtimeChanged(CustomAgentRuntime runtime)
{
    m_draft.preferredRuntime = runtime;
    // Automatic does not fix which runtime will be used, so a chosen model is dropped. The cleared
    // draft must be in place before refreshModelField copies it into the field.
    if (runtime == CustomAgentRuntime::automatic)
        m_draft.model.clear();
    refreshModelField();
    refreshEditor();
    refreshModels(runtime, false);
}

void AgentsSettingsView::loadDraftIntoForm()
{
    // The flag keeps the instructions and runtime handlers quiet while their widgets are set.
    // Otherwise runtimeChanged could run for a change the user did not make.
    m_filling = true;
    m_name->setText(m_draft.name);
    m_description->setText(m_draft.description);
    m_instructions->setPlainText(m_draft.instructions);
    m_runtime->setCurrentIndex(indexOf(m_draft.preferredRuntime));
    // Lowered before the next call because the flag is a plain bool, not a counter:
    // refreshModelField raises and lowers it itself.
    m_filling = false;
    refreshModelField();
    refreshEditor();
}

// Rebuilds all rows, which destroys the old items, so no item pointer may be kept across this
// call. The selection is kept as an id and markSelection finds its new row afterwards.
void AgentsSettingsView::refreshList()
{
    m_filling = true;
    m_list->clear();
    const auto section = [this](const QString& title) {
        auto* item = new QListWidgetItem(title, m_list);
        // Without flags a heading can be neither selected nor clicked.
        item->setFlags(Qt::NoItemFlags);
        item->setFont(sized(font(), 9, QFont::DemiBold));
    };
    section(QStringLiteral("Built in"));
    auto* reviewer = new QListWidgetItem(QStringLiteral("Reviewer"), m_list);
    reviewer->setData(symbolRole, QStringLiteral("eyeglasses"));
    // Enabled, so it is not greyed out, but not selectable: the built-in row has no agent in the
    // store to edit.
    reviewer->setFlags(Qt::ItemIsEnabled);
    section(QStringLiteral("Your agents"));
    if (m_store) {
        for (const CustomAgent& agent : m_store->agents()) {
            auto* item = new QListWidgetItem(agent.name, m_list);
            item->setData(idRole, agent.id);
            item->setData(symbolRole, QStringLiteral("person.crop.circle"));
        }
    }
    m_filling = false;
    paintSymbols();
    markSelection();
}

// The symbols are drawn into pixmaps in a fixed colour, so they have to be drawn again when the
// palette changes.
void AgentsSettingsView::paintSymbols()
{
    const QColor faint = ChromeColours::secondary(palette());
    m_add->setIcon(symbol(QStringLiteral("plus"), faint));
    m_remove->setIcon(symbol(QStringLiteral("minus"), faint));
    m_emptyIcon->setPixmap(symbol(QStringLiteral("person.badge.plus"), faint).pixmap(32, 32));
    // One icon per symbol name: ten custom agents share a single drawing. Headings have no symbol
    // name and are skipped.
    QHash<QString, QIcon> drawn;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const QString name = item->data(symbolRole).toString();
        if (name.isEmpty())
            continue;
        if (!drawn.contains(name))
            drawn.insert(name, symbol(name, faint));
        item->setIcon(drawn.value(name));
    }
}

void AgentsSettingsView::changeEvent(QEvent* event)
{
    // Once every widget has taken the new palette: a parent may hear of the
    // change after its children.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) && !m_symbolsPending) {
        // A theme switch can deliver several palette events in a row. The flag lets the first one
        // queue a repaint and the rest pass, until that repaint has run.
        m_symbolsPending = true;
        QMetaObject::invokeMethod(this, [this] {
            m_symbolsPending = false;
            paintSymbols();
        }, Qt::QueuedConnection);
    }
    QWidget::changeEvent(event);
}

// Makes the list's current row match m_selection, with no current row if there is no selection or
// no row has that id.
void AgentsSettingsView::markSelection()
{
    QListWidgetItem* current = nullptr;
    if (m_selection) {
        for (int row = 0; row < m_list->count() && !current; ++row) {
            // A row without an id reads as a null uuid, which does not match an agent's real id.
            if (m_list->item(row)->data(idRole).toUuid() == *m_selection)
                current = m_list->item(row);
        }
    }
    if (m_list->currentItem() == current)
        return;
    // Raised so that this change does not come back through listSelected and reload the draft.
    m_filling = true;
    m_list->setCurrentItem(current);
    m_filling = false;
}

// Works out everything around the form from the current state and leaves the input fields alone,
// so it can run after each keystroke without moving the cursor.
void AgentsSettingsView::refreshEditor()
{
    m_title->setText(headerTitle());
    m_title->setToolTip(headerTitle());
    const bool form = showsForm();
    m_body->setCurrentIndex(form ? 1 : 0);
    m_save->setVisible(form);
    const bool duplicate = duplicateName();
    const std::optional<QString> invalid = m_draft.validationMessage();
    m_save->setEnabled(!duplicate && !invalid);
    // While a new draft is open, m_selection may still name a highlighted row, so the selection
    // alone is not enough to allow deletion.
    m_remove->setEnabled(m_selection.has_value() && !m_editingNew);
    if (m_writeFailure)
        PlainText::setText(m_writeFailureLabel, *m_writeFailure);
    else
        m_writeFailureLabel->clear();
    m_writeFailureLabel->setToolTip(m_writeFailure.value_or(QString()));
    m_writeFailureLabel->setVisible(m_writeFailure.has_value());
    QPalette p = m_notice->palette();
    // A clash of names takes precedence over the validation message. Both disable Save, but just
    // one is shown.
    if (duplicate) {
        m_notice->setText(QStringLiteral("\u26A0 Another agent already uses this name."));
        p.setColor(QPalette::WindowText, ChromeColours::orange());
    } else {
        m_notice->setText(invalid.value_or(QString()));
        p.setColor(QPalette::WindowText, ChromeColours::secondary(palette()));
    }
    m_notice->setPalette(p);
    m_notice->setVisible(!m_notice->text().isEmpty());
}

// Redraws the model inputs for the draft's runtime from what the models store holds: options,
// loading state and error. It runs after a draft is loaded, when the runtime changes and whenever
// the store reports a change.
void AgentsSettingsView::refreshModelField()
{
    const CustomAgentRuntime runtime = m_draft.preferredRuntime;
    const bool loading = m_models->loading().contains(runtime);
    const QList<AgentModelOption> options = m_models->options().value(runtime);
    const bool codex = runtime == CustomAgentRuntime::openAICodex;
    m_filling = true;
    m_model->setVisible(!codex);
    m_codexModels->setVisible(codex);
    if (codex) {
        m_codexModels->clear();
        // Carries an empty id, the same value the draft uses for no chosen model, so such a draft
        // finds this first entry.
        m_codexModels->addItem(QStringLiteral("Runtime default"), QString());
        bool known = false;
        for (const AgentModelOption& option : options) {
            if (option.id.isEmpty())
                continue;
            m_codexModels->addItem(option.displayName, option.id);
            known |= option.id == m_draft.model;
        }
        // A model the options do not list gets an entry of its own, so the box does not show the
        // default while the draft holds something else. With options a and b and a draft model c,
        // the entries are the default, a, b and c, and c is selected at index 3.
        if (!m_draft.model.isEmpty() && !known)
            m_codexModels->addItem(m_draft.model, m_draft.model);
        // findData returns -1 if nothing matches; that is raised to 0, the default entry.
        m_codexModels->setCurrentIndex(std::max(0, m_codexModels->findData(m_draft.model)));
        m_codexModels->setEnabled(!loading);
    } else {
        m_model->setText(m_draft.model);
        const bool automatic = runtime == CustomAgentRuntime::automatic;
        m_model->setEnabled(!automatic);
        m_model->setPlaceholderText(automatic ? QStringLiteral("Choose a runtime first") : QStringLiteral("Runtime default"));
    }
    m_progress->setVisible(loading);
    // Codex has its combo box and Automatic has no model to choose, so the menu accompanies the
    // text field for the remaining runtime, once loading is over.
    m_modelsMenu->setVisible(!codex && !loading && runtime != CustomAgentRuntime::automatic);
    QMenu* menu = m_modelsMenu->menu();
    menu->clear();
    menu->addAction(QStringLiteral("Runtime default"), this, [this] {
        m_draft.model.clear();
        refreshModelField();
        refreshEditor();
    });
    menu->addSeparator();
    for (const AgentModelOption& option : options) {
        if (option.id.isEmpty())
            continue;
        // The id is copied into the handler because the options list is local and gone by the time
        // an entry is chosen.
        menu->addAction(option.displayName, this, [this, id = option.id] {
            m_draft.model = id;
            refreshModelField();
            refreshEditor();
        });
    }
    // Errors are kept per runtime, so switching to a runtime without one hides the row and its
    // "Try again" button.
    const QString error = m_models->errors().value(runtime);
    m_errorText->setText(error);
    m_errorRow->setVisible(!error.isEmpty());
    m_filling = false;
}

} // namespace orlo
