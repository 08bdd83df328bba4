/*
 * Edits one saved space through a draft copy. The constructor lays out the widgets and ends in
 * setDraft, which writes a draft into the form, the folder field and the launch fields. User edits
 * travel the other way, from the widget handlers into m_draft and on to refresh, which derives the
 * tile, the wrapper ticks and the button states. m_syncing marks writes made by the code, for the
 * folder, launch and wrapper handlers to skip. m_space is the saved state that changes are
 * measured against; setSpace replaces it, save commits the draft and revert rebuilds the draft
 * from it.
 */
#include "Orlo/UI/Settings/SpaceDetailPane.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Controller/SpaceCommit.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "OrloShell/Launch/WrapperRegistry.h"
#include "Orlo/UI/Chrome/Badges.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Settings/SettingsStyle.h"
#include "Orlo/UI/Spaces/SpaceEssentialsForm.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The space's tile: its colour and its symbol in white.
class SpaceTile : public QWidget {
public:
    SpaceTile(int size, int radius, QWidget* parent) : QWidget(parent), m_radius(radius) { setFixedSize(size, size); }
    void set(const QString& icon, const std::optional<QString>& accent)
    {
        m_icon = icon;
        m_accent = accent;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tint = SpaceAccent::colour(m_accent);
        // Runs from a slightly lighter accent at the top edge to a slightly darker one at the
        // bottom.
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, tint.lighter(112));
        gradient.setColorAt(1, tint.darker(108));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(shape, gradient);
        // 28% off each side leaves 44% for the symbol: in a 32-pixel tile the inset is 8.96 and
        // the symbol about 14 pixels square.
        const qreal inset = width() * 0.28;
        SymbolImage::paint(painter, m_icon, QRectF(rect()).adjusted(inset, inset, -inset, -inset), Qt::white);
    }

private:
    int m_radius;
    QString m_icon;
    std::optional<QString> m_accent;
};

} // namespace

// The controller may be null and, being held in a QPointer, can also go away later, so the methods
// test it before calling into it.
SpaceDetailPane::SpaceDetailPane(const Space& space, WorkspaceController* workspace, Services services, QWidget* parent)
    : QScrollArea(parent)
    , m_space(space)
    , m_workspace(workspace)
    , m_services(std::move(services))
    , m_draft(SpaceDraft::from(space))
{
    setObjectName(QStringLiteral("spaceDetail"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* tile = new SpaceTile(32, 8, page);
    m_tile = tile;
    header->addWidget(tile);
    m_title = SettingsStyle::label(space.name, page, 1.25, true);
    m_title->setObjectName(QStringLiteral("spaceTitle"));
    header->addWidget(m_title);
    header->addStretch();
    // Stays empty without a controller, or when the lookup yields something other than an
    // Identity.
    std::optional<QString> configDir;
    if (m_workspace) {
        const auto identity = m_workspace->identityForSpace(space.id);
        if (const auto* found = std::get_if<Identity>(&identity))
            configDir = found->configDir;
    }
    header->addWidget(new UsageBadge(AgentID::claudeCode, configDir, false, UsageSnapshotCache::shared(), page));
    column->addLayout(header);

    m_form = new SpaceEssentialsForm(m_workspace, false, page);
    m_form->onIdentitiesChanged = [this] {
        // Calling an empty std::function throws, so the host's optional callback is tested when it
        // is needed.
        if (m_services.onIdentitiesChanged)
            m_services.onIdentitiesChanged();
    };
    // Takes over just the four fields the form edits. The form is handed the folder and launch
    // commands only in setDraft, so copying its whole draft could bring back older values over
    // what was typed here since.
    connect(m_form, &SpaceEssentialsForm::draftChanged, this, [this] {
        const SpaceDraft edited = m_form->draft();
        m_draft.name = edited.name;
        m_draft.icon = edited.icon;
        m_draft.accent = edited.accent;
        m_draft.identityId = edited.identityId;
        refresh();
    });
    // Return in the name saves, as the footer's default button would.
    connect(m_form->nameField(), &QLineEdit::returnPressed, this, &SpaceDetailPane::save);
    column->addWidget(m_form);

    auto* folderBox = new QVBoxLayout;
    folderBox->setSpacing(4);
    folderBox->addWidget(SettingsStyle::secondaryLabel(QStringLiteral("Folder (optional)"), page));
    auto* folderRow = new QHBoxLayout;
    m_folder = new QLineEdit(page);
    m_folder->setObjectName(QStringLiteral("spaceFolder"));
    connect(m_folder, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Text written by setDraft already comes from the draft and must not be parsed back into
        // it.
        if (m_syncing)
            return;
        m_draft.setFolderText(text);
        refresh();
    });
    folderRow->addWidget(m_folder, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), page);
    choose->setObjectName(QStringLiteral("spaceChooseFolder"));
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, [this] {
        if (!m_services.chooseFolder)
            return;
        if (const std::optional<QString> folder = m_services.chooseFolder(window())) {
            // The chosen path goes straight into the draft; setDraft then shows it in the field,
            // which refresh alone would not do. A cancelled chooser leaves everything as it was.
            m_draft.rootPath = *folder;
            setDraft(m_draft);
        }
    });
    folderRow->addWidget(choose);
    folderBox->addLayout(folderRow);
    column->addLayout(folderBox);

    m_advancedToggle = new QToolButton(page);
    m_advancedToggle->setObjectName(QStringLiteral("spaceAdvanced"));
    m_advancedToggle->setText(QStringLiteral("Advanced"));
    m_advancedToggle->setCheckable(true);
    m_advancedToggle->setAutoRaise(true);
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedToggle->setArrowType(Qt::RightArrow);
    column->addWidget(m_advancedToggle, 0, Qt::AlignLeft);
    // Creates m_advanced, so it has to run before the section is added to the column and hidden.
    buildAdvanced(page);
    column->addWidget(m_advanced);
    connect(m_advancedToggle, &QToolButton::toggled, this, [this](bool open) {
        m_advanced->setVisible(open);
        m_advancedToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    // Matches the unchecked toggle and its right arrow, since the toggled handler runs only when
    // the state changes.
    m_advanced->hide();

    m_error = SettingsStyle::label({}, page, 0.85);
    m_error->setObjectName(QStringLiteral("spaceError"));
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xe5, 0x48, 0x4d));
    m_error->setPalette(red);
    m_error->hide();
    // The form owns the error; this line mirrors it and takes up no room while there is none.
    connect(m_form, &SpaceEssentialsForm::errorMessageChanged, this, [this] {
        m_error->setText(m_form->errorMessage().value_or(QString()));
        m_error->setVisible(m_form->errorMessage().has_value());
    });
    column->addWidget(m_error);

    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* footer = new QHBoxLayout;
    m_skills = new QPushButton(QStringLiteral("Skills\u2026"), page);
    m_skills->setObjectName(QStringLiteral("spaceSkills"));
    connect(m_skills, &QPushButton::clicked, this, [this] {
        // The slug belongs to the saved space, so an identity picked in the form but not yet saved
        // does not change where this leads.
        if (const std::optional<QString> slug = identitySlug(); slug && m_services.onOpenSkills)
            m_services.onOpenSkills(SkillsFocus::space(*slug));
    });
    footer->addWidget(m_skills);
    m_delete = new QPushButton(QStringLiteral("Delete Space\u2026"), page);
    m_delete->setObjectName(QStringLiteral("spaceDelete"));
    QPalette redText = m_delete->palette();
    redText.setColor(QPalette::ButtonText, QColor(0xe5, 0x48, 0x4d));
    m_delete->setPalette(redText);
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_services.onDelete)
            m_services.onDelete();
    });
    footer->addWidget(m_delete);
    footer->addStretch();
    m_revert = new QPushButton(QStringLiteral("Revert"), page);
    m_revert->setObjectName(QStringLiteral("spaceRevert"));
    connect(m_revert, &QPushButton::clicked, this, &SpaceDetailPane::revert);
    footer->addWidget(m_revert);
    m_save = new QPushButton(QStringLiteral("Save"), page);
    m_save->setObjectName(QStringLiteral("spaceSave"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &SpaceDetailPane::save);
    footer->addWidget(m_save);
    // In a dialog, an auto-default button takes over Return when it has focus; turning that off
    // leaves Return to Save.
    for (QPushButton* button : {m_skills, m_delete, m_revert})
        button->setAutoDefault(false);
    column->addLayout(footer);
    column->addStretch();
    setWidget(page);
    // Comes last because refresh, which it calls, uses the tile and the footer buttons without
    // null checks.
    setDraft(m_draft);
}

// Gives each agent a tick box per detected wrapper that supports it, and a free text field below.
// Both edit the same launchOverrides entry, so they must follow each other: ticking a box puts its
// verb in the field, and typing one more character there unticks the box, because the text no
// longer equals the verb.
void SpaceDetailPane::buildAdvanced(QWidget* parent)
{
    m_advanced = new QWidget(parent);
    auto* column = new QVBoxLayout(m_advanced);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QList<WrapperDescriptor> detected;
    if (m_workspace) {
        for (const WrapperID id : m_workspace->detectedWrapperIDs)
            detected.append(WrapperRegistry::descriptor(id));
    }
    for (const AgentID agent : {AgentID::claudeCode, AgentID::codex}) {
        const QString name = AgentRegistry::descriptor(agent).displayName;
        auto* entry = new QVBoxLayout;
        entry->setSpacing(4);
        entry->setContentsMargins(0, 2, 0, 2);
        for (const WrapperDescriptor& wrapper : detected) {
            if (!wrapper.verbs.contains(agent))
                continue;
            auto* toggle = new QCheckBox(QStringLiteral("Wrap ") + name + QStringLiteral(" launches with ") + wrapper.displayName,
                                         m_advanced);
            const QString verb = wrapper.verbs.value(agent);
            connect(toggle, &QCheckBox::toggled, this, [this, agent, verb](bool on) {
                if (m_syncing)
                    return;
                // Unticking stores an empty command. Since one string serves all boxes of the
                // agent, ticking a second wrapper replaces the first one's verb.
                m_draft.launchOverrides.insert(agent, on ? verb : QString());
                setDraft(m_draft);
            });
            // refresh compares this with the draft's command to decide whether the box is ticked.
            toggle->setProperty("verb", verb);
            entry->addWidget(toggle);
            m_wrappers[int(agent)].append(toggle);
        }
        auto* field = new QLineEdit(m_advanced);
        field->setObjectName(QStringLiteral("launch-") + rawValue(agent));
        field->setPlaceholderText(QStringLiteral("Launch command (") + name + QLatin1Char(')'));
        field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        connect(field, &QLineEdit::textChanged, this, [this, agent](const QString& text) {
            if (m_syncing)
                return;
            m_draft.launchOverrides.insert(agent, text);
            // Only refresh is needed: the field already shows the text, and the wrapper boxes are
            // what may have to change.
            refresh();
        });
        entry->addWidget(field);
        m_launch.insert(int(agent), field);
        column->addLayout(entry);
    }
}

// Moves the saved state but leaves m_draft alone, so unsaved edits survive a change made
// elsewhere. Once the stored space matches the draft, refresh turns Save and Revert off.
void SpaceDetailPane::setSpace(const Space& space)
{
    if (space.id != m_space.id)
        return; // a pane belongs to one space; the host makes a new one
    m_space = space;
    m_title->setText(space.name);
    refresh();
}

std::optional<QString> SpaceDetailPane::identitySlug() const
{
    if (!m_space.identityId || !m_workspace)
        return std::nullopt;
    for (const Identity& identity : m_workspace->identities()) {
        if (identity.id != *m_space.identityId)
            continue;
        // The slug is the last component of the identity's folder: a path ending in
        // "identities/work" gives "work".
        if (const std::optional<QString> folder = IdentityAgentDirs::identityDir(identity, m_workspace->identitiesRoot()))
            return QFileInfo(*folder).fileName();
        return std::nullopt;
    }
    return std::nullopt;
}

// Makes the given draft current and shows it in all the fields. Callers may pass m_draft itself
// after changing it.
void SpaceDetailPane::setDraft(const SpaceDraft& draft)
{
    m_draft = draft;
    m_syncing = true;
    m_form->setDraft(draft);
    // Setting a line edit's text moves its cursor to the end, so a field that already shows the
    // right text is left untouched.
    if (m_folder->text() != draft.folderText())
        m_folder->setText(draft.folderText());
    for (auto it = m_launch.cbegin(); it != m_launch.cend(); ++it) {
        // An agent without an override yields an empty string, which clears its field.
        const QString text = draft.launchOverrides.value(AgentID(it.key()));
        if (it.value()->text() != text)
            it.value()->setText(text);
    }
    m_syncing = false;
    refresh();
}

// Recomputes everything that follows from m_draft and m_space. It does not write to the text
// fields, so it can run on every keystroke.
void SpaceDetailPane::refresh()
{
    // SpaceTile is local to this file, hence the QWidget pointer in the class; the constructor
    // stores nothing else in it, so the cast holds.
    static_cast<SpaceTile*>(m_tile)->set(m_draft.icon, m_draft.accent);
    // setChecked emits toggled. Without the flag, a box unticked because the user typed a command
    // of their own would store an empty command and wipe that text.
    m_syncing = true;
    for (auto it = m_wrappers.cbegin(); it != m_wrappers.cend(); ++it) {
        const QString current = m_draft.launchOverrides.value(AgentID(it.key()));
        for (QCheckBox* toggle : it.value())
            toggle->setChecked(current == toggle->property("verb").toString());
    }
    m_syncing = false;
    // Compared with a fresh draft of the saved space, so typing a change and undoing it by hand
    // counts as unchanged.
    const bool changed = m_draft != SpaceDraft::from(m_space);
    m_revert->setEnabled(changed);
    // A name made only of spaces or line breaks cannot be saved.
    m_save->setEnabled(changed && !text::trimmedWhitespaceAndNewlines(m_draft.name).isEmpty());
    m_skills->setVisible(m_services.onOpenSkills && identitySlug().has_value());
}

void SpaceDetailPane::save()
{
    // Return in the name field calls this directly, past the button, so the button's state is
    // checked here to apply the same conditions.
    if (!m_workspace || !m_save->isEnabled())
        return;
    // Over the space as it is now, not the copy this pane was given: what was
    // added to it meanwhile (panels, projects) stays.
    SpaceCommit::update(m_draft, m_space.id, *m_workspace);
}

// Goes back to the space last received through the constructor or setSpace, without asking the
// controller.
void SpaceDetailPane::revert()
{
    setDraft(SpaceDraft::from(m_space));
}

} // namespace orlo
