/*
 * Shows a project's Next rows as a column of cards and turns clicks into calls on the owner's
 * handlers. setRows() matches rows to existing cards by id and hands the cards a function that
 * builds their buttons; a card passes it to a new face when the values drawn have changed. The
 * buttons carry a copy of their row and look up the handler in m_actions when clicked.
 * captureFor() opens the one capture line the whole list shares, with m_capturing holding its
 * thread. setAdding() and closeSheet() run a separate dialog for new queue items, whose existence
 * is itself the adding state.
 */
#include "Orlo/UI/Home/HomeNextListView.h"

#include "OrloShell/Companions/DeriveNextModel.h"
#include "Orlo/UI/Agents/AgentRunButton.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Home/CaptureLine.h"
#include "Orlo/UI/Home/HomeNextCardAppearance.h"
#include "Orlo/UI/Home/HomePalette.h"
#include "Orlo/UI/Home/HomeTextButton.h"
#include "Orlo/UI/Sidebar/PaperCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orlo {

namespace {

constexpr int faceHeight = 44;

// The face writes "<byline> · <age>" in a narrow slot: a thread's branch, or
// the kind word of a parked item (the dot tells the kinds apart).
QString byline(const HomeNextCardAppearance& look)
{
    return look.byline;
}

// Everything the face draws, to tell whether it must be made again.
QString faceKey(const HomeNextCardAppearance& look, const QColor& dot, const QString& actionsKey)
{
    // The separator keeps neighbouring fields apart: without it "ab" with "c" and "a" with "bc"
    // would give the same key. A value that the face draws but that is absent here would stay
    // stale on screen after a change.
    return QStringList{look.title, look.excerpt.value_or(QString()), byline(look), look.timestamp.toString(Qt::ISODateWithMs),
                       look.badge.value_or(QString()), look.isDimmed ? QStringLiteral("1") : QStringLiteral("0"),
                       dot.name(QColor::HexArgb), actionsKey}
        .join(QChar(0x1));
}

// Next cards are warm paper in a light theme and dark glass in a dark one.
PaperCardTint tintFor(const QPalette& palette)
{
    return ChromeColours::isDark(palette) ? PaperCardTint::next : PaperCardTint::memory;
}

HomeTextButton* quiet(const QString& text, QWidget* parent)
{
    auto* button = new HomeTextButton(text, HomeTextButton::Look::quiet, HomePalette::font(10.5), QMargins(5, 4, 5, 4), parent);
    button->setTone([](const QPalette& palette) { return PaperCardTints::softInk(tintFor(palette)); });
    return button;
}

HomeTextButton* primary(const QString& text, const QColor& accent, QWidget* parent)
{
    auto* button = new HomeTextButton(text, HomeTextButton::Look::primary, HomePalette::font(11, QFont::Medium),
                                      QMargins(10, 5, 10, 5), parent);
    button->setColour(accent);
    return button;
}

} // namespace

// ------------------------------------------------------------------ card

HomeNextCard::HomeNextCard(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("homeNextCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Stores its three arguments even when the face stays as it is, because changeEvent() replays
// them. A new face and its chrome are then made together, and only if the key differs from that of
// the face on show.
void HomeNextCard::setRow(const BlockRow& row, std::function<QWidget*(QWidget*)> actions, const QColor& accent)
{
    m_row = row;
    // This is a copy because the parameter itself is moved into the face further down, and a later
    // change of theme needs the function again.
    m_actions = actions;
    m_accent = accent;
    const std::optional<HomeNextCardAppearance> look = HomeNextCardAppearance::make(row);
    // A row without an appearance leaves the present face untouched; setRows() skips such rows
    // before it gets here.
    if (!look)
        return;
    const PaperCardTint tint = tintFor(palette());
    const QColor dot = look->kind == HomeNextCardAppearance::Kind::thread ? PaperCardTints::softInk(tint) : accent;
    // The buttons depend on the row's actions and the agents offered: a
    // thread's next step, its state and its labels are all in the key.
    const QString actionsKey = look->actionLabel.value_or(QString()) + (look->showsRun ? QStringLiteral("r") : QString())
        + (look->actions ? QString::number(int(look->actions->primary)) + QString::number(look->actions->offersCapture)
                               + look->actions->retireBlockedReason.value_or(QString())
                         : QString())
        + QString::number(row.thread() && row.thread()->cardSessionId ? 1 : 0) + accent.name()
        + QString::number(int(tint));
    const QString key = faceKey(*look, dot, actionsKey);
    // An equal key keeps the face and its buttons alive, so a refresh with the same values does
    // not replace a button under the pointer.
    if (key == m_faceKey && m_face)
        return;
    m_faceKey = key;
    PaperCardFace::Content content;
    content.dotColour = dot;
    content.byline = byline(*look);
    content.timestamp = look->timestamp;
    content.title = look->title;
    content.excerpt = look->excerpt;
    content.badge = look->badge;
    content.isDimmed = look->isDimmed;
    content.tint = tint;
    // The width is only a starting value, at least 200 for a card that has not been laid out yet;
    // place() sets the final one below.
    auto* face = new PaperCardFace(content, QSize(std::max(width(), 200), faceHeight), std::move(actions));
    face->setObjectName(QStringLiteral("homeNextFace"));
    face->setAccessibleName(look->title);
    // The pointer is null on the first call, where the delete does nothing. m_face takes the new
    // face straight after, so nothing in between reads the old one.
    delete m_chrome;
    m_face = face;
    m_chrome = new PaperCardChrome(face, true, tint == PaperCardTint::next ? PaperCardSurface::glass : PaperCardSurface::paper,
                                   std::nullopt, this);
    // A child created after its parent is already on screen stays hidden until it is shown
    // explicitly.
    m_chrome->setVisible(true);
    place();
    updateGeometry();
}

QAbstractButton* HomeNextCard::button(const QString& text) const
{
    if (!m_face)
        return nullptr;
    // The search goes through the whole tree under the face, since the buttons sit inside a
    // cluster and not directly in it. The text must match exactly, and the first match wins.
    for (QAbstractButton* button : m_face->findChildren<QAbstractButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QStringList HomeNextCard::buttonTexts() const
{
    QStringList texts;
    if (!m_face)
        return texts;
    QList<QAbstractButton*> buttons = m_face->findChildren<QAbstractButton*>();
    // The search order follows the object tree, so the buttons are sorted to read from left to
    // right. x() is relative to a button's own parent, which makes it comparable between the
    // buttons of one cluster once they are laid out.
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
    // The rows of the agent chooser are buttons too, but they are choices inside a button of the
    // card and are left out.
    for (QAbstractButton* button : buttons)
        if (!qobject_cast<AgentChoiceRow*>(button))
            texts.append(button->text());
    return texts;
}

QSize HomeNextCard::sizeHint() const
{
    // 44 for the face plus 10 makes 54, and the fixed vertical policy makes layouts keep to that
    // height.
    return {400, faceHeight + 10};
}

void HomeNextCard::place()
{
    if (!m_chrome)
        return;
    // The face follows the card's width but stops shrinking at 120: in a card 90 wide it stays
    // 120, while the chrome still takes the card's own size.
    m_face->setFixedSize(std::max(width(), 120), faceHeight);
    m_chrome->setGeometry(0, 0, width(), height());
}

// Before the first setRow() there is no button function, and the event draws nothing. The tint is
// part of the key, so going from light to dark makes a new face, while a palette change within the
// same theme keeps the old one.
void HomeNextCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A change of theme between light and dark changes the card's surface.
    if (event->type() == QEvent::PaletteChange && m_actions)
        setRow(m_row, m_actions, m_accent);
}

void HomeNextCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// ------------------------------------------------------------------ list

HomeNextListView::HomeNextListView(Actions actions, DictationCoordinator* dictation, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_dictation(dictation)
    , m_accent(ChromeColours::systemAccent())
{
    setObjectName(QStringLiteral("homeNextList"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(3);
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(3);
    outer->addLayout(m_column);
    m_capture = new CaptureLine(QString(), QString(), true,
                                [this](const QString& text) {
                                    // The thread is copied out and cleared before the owner hears
                                    // of the text, so a handler that leads back into setRows() no
                                    // longer finds a capture in progress.
                                    const std::optional<ThreadBoardRow> row = m_capturing;
                                    m_capturing.reset();
                                    if (row && m_actions.onCaptureNext)
                                        m_actions.onCaptureNext(text, *row);
                                },
                                dictation, this);
    connect(m_capture, &CaptureLine::capturingChanged, this, [this](bool capturing) {
        if (!capturing)
            m_capturing.reset();
    });
    outer->addWidget(m_capture);
    // One model serves the add sheets in turn: setAdding() fills it and closeSheet() resets it.
    m_addModel = new DeriveNextModel({}, this);
}

HomeNextListView::~HomeNextListView()
{
    // The sheet's parent is normally the window, so it would outlive the list if it were not
    // disposed of here. The guarded pointer is null when the sheet is already gone.
    if (m_sheet)
        m_sheet->deleteLater();
}

void HomeNextListView::setRows(const QList<BlockRow>& rows, const QList<AgentID>& agents, const QColor& accent)
{
    const bool sameLook = agents == m_agents && accent == m_accent;
    if (rows == m_rows && sameLook && m_cards.size() <= rows.size())
        return;
    m_rows = rows;
    m_agents = agents;
    m_accent = accent;
    // Cards are carried over by id: with cards a and b and new rows b and c, b is reused, c is
    // made and a is removed. Row ids must be unique within the list for this to hold.
    QHash<QString, HomeNextCard*> kept;
    QList<HomeNextCard*> order;
    for (const BlockRow& row : rows) {
        if (!HomeNextCardAppearance::make(row))
            continue;
        const QString id = row.id();
        // Taking the card out of the old map means that whatever is left there after the loop
        // belongs to rows that have gone.
        HomeNextCard* card = m_cards.take(id);
        if (!card)
            card = new HomeNextCard(this);
        // The function captures the row by value, because the card may call for its buttons again
        // long after this list of rows is replaced.
        card->setRow(row, [this, row](QWidget* parent) { return actionsFor(row, parent); }, accent);
        kept.insert(id, card);
        order.append(card);
    }
    // Deletion is deferred because this call can come from a click on a button inside the very
    // card that goes; hiding it takes it off screen at once.
    for (HomeNextCard* gone : std::as_const(m_cards)) {
        gone->hide();
        gone->deleteLater();
    }
    m_cards = kept;
    // This deletes only the layout items, not the card widgets, which are then added again in the
    // order of the new rows.
    while (m_column->count() > 0)
        delete m_column->takeAt(0);
    for (HomeNextCard* card : order) {
        m_column->addWidget(card);
        card->setVisible(true);
    }
    // A thread being captured that left the list closes its line.
    if (m_capturing) {
        const QString id = BlockRow{*m_capturing}.id();
        // The match is by id and not by value, so a thread whose title or state changed keeps its
        // line open.
        const bool still = std::any_of(rows.cbegin(), rows.cend(), [&](const BlockRow& r) { return r.id() == id; });
        if (!still)
            m_capture->cancel();
    }
}

HomeNextCard* HomeNextListView::card(const QString& rowId) const
{
    return m_cards.value(rowId);
}

QList<HomeNextCard*> HomeNextListView::cards() const
{
    QList<HomeNextCard*> list;
    // The map has no order of its own, so the rows give it; rows without a card are passed over.
    for (const BlockRow& row : m_rows)
        if (HomeNextCard* c = m_cards.value(row.id()))
            list.append(c);
    return list;
}

void HomeNextListView::captureFor(const ThreadBoardRow& row)
{
    // Asking for another thread while the line is open points it at the new one and empties the
    // text typed so far.
    m_capturing = row;
    m_capture->setLabel(QStringLiteral("Next step for ") + row.branch + QStringLiteral("\u2026"));
    m_capture->setText(QString());
    m_capture->setCapturing(true);
}

// Builds the buttons of one row in a new cluster under the given parent. Because handlers are read
// from m_actions at the click, setActions() also takes effect on buttons already made, and a
// handler that is not set makes the click do nothing.
QWidget* HomeNextListView::actionsFor(const BlockRow& row, QWidget* parent)
{
    const std::optional<HomeNextCardAppearance> look = HomeNextCardAppearance::make(row);
    auto* cluster = new QWidget(parent);
    cluster->setObjectName(QStringLiteral("homeNextActions"));
    auto* buttons = new QHBoxLayout(cluster);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(5);
    // The cluster takes exactly the size its buttons need and follows them when that changes.
    buttons->setSizeConstraint(QLayout::SetFixedSize);
    if (!look)
        return cluster;
    if (const ThreadBoardRow* thread = row.thread()) {
        const ThreadBoardRow t = *thread;
        // make() fills in the actions for a thread row, so there is a value to dereference here.
        const HomeThreadActions& actions = *look->actions;
        if (actions.offersCapture) {
            auto* next = quiet(QStringLiteral("Next\u2026"), cluster);
            connect(next, &QAbstractButton::clicked, this, [this, t] { captureFor(t); });
            buttons->addWidget(next);
        }
        if (actions.offersDismiss) {
            auto* dismiss = quiet(QStringLiteral("Dismiss"), cluster);
            connect(dismiss, &QAbstractButton::clicked, this, [this, t] {
                if (m_actions.onDismiss)
                    m_actions.onDismiss(t);
            });
            buttons->addWidget(dismiss);
        }
        // The button exists only with a session id, and its handler holds a copy of the row, so
        // the id is still there at the click.
        if (t.cardSessionId) {
            auto* transcript = quiet(QStringLiteral("Transcript"), cluster);
            connect(transcript, &QAbstractButton::clicked, this, [this, t] {
                if (m_actions.onOpenCardTranscript)
                    m_actions.onOpenCardTranscript(*t.cardSessionId, t.projectId);
            });
            buttons->addWidget(transcript);
        }
        if (look->actionLabel && actions.primary == HomeThreadActions::Primary::run) {
            buttons->addWidget(new AgentRunButton(*look->actionLabel, m_agents, m_accent,
                                                  [this, t](AgentID agent) {
                                                      if (m_actions.onRun)
                                                          m_actions.onRun(t, agent);
                                                  },
                                                  cluster));
        } else if (look->actionLabel) {
            auto* button = primary(*look->actionLabel, m_accent, cluster);
            // Run was handled above and none has no label, so only show and retire are left to
            // tell apart.
            const bool show = actions.primary == HomeThreadActions::Primary::show;
            connect(button, &QAbstractButton::clicked, this, [this, t, show] {
                const auto& act = show ? m_actions.onShow : m_actions.onRetire;
                if (act)
                    act(t);
            });
            button->setEnabled(!actions.retireBlockedReason);
            if (actions.retireBlockedReason)
                button->setToolTip(*actions.retireBlockedReason);
            buttons->addWidget(button);
        }
        return cluster;
    }
    // The row has an appearance and is not a thread, so it must be a parked one.
    const ParkedRow parked = *row.parked();
    auto* dismiss = quiet(QStringLiteral("Dismiss"), cluster);
    connect(dismiss, &QAbstractButton::clicked, this, [this, parked] {
        if (m_actions.onDismissParked)
            m_actions.onDismissParked(parked);
    });
    buttons->addWidget(dismiss);
    // An idle queue item gets the agent chooser; a running one gets the plain button below, which
    // leads to its panel.
    if (look->actionLabel && look->showsRun) {
        buttons->addWidget(new AgentRunButton(*look->actionLabel, m_agents, m_accent,
                                              [this, parked](AgentID agent) {
                                                  if (m_actions.onRunParked)
                                                      m_actions.onRunParked(parked.itemId(), agent);
                                              },
                                              cluster));
    } else if (look->actionLabel) {
        auto* show = primary(*look->actionLabel, m_accent, cluster);
        connect(show, &QAbstractButton::clicked, this, [this, parked] {
            if (m_actions.onShowParked)
                m_actions.onShowParked(parked);
        });
        buttons->addWidget(show);
    }
    return cluster;
}

void HomeNextListView::setAdding(bool adding)
{
    // Whether a sheet exists is the only state kept, so asking for the present state again neither
    // opens a second sheet nor tells the owner twice.
    if (adding == isAdding())
        return;
    if (!adding) {
        closeSheet();
        return;
    }
    // One empty item, ready to be written.
    m_addModel->present(DeriveNextSuggestion{DeriveNextSuggestion::Kind::mainThread, QString(), std::nullopt});
    m_sheet = new DeriveNextSheet(m_addModel, DeriveNextProvenance{DeriveNextProvenance::Manual{}}, false,
                                  window() ? window() : this);
    m_sheet->setObjectName(QStringLiteral("homeAddSheet"));
    m_sheet->setWindowModality(Qt::WindowModal);
    DeriveNextSheet* sheet = m_sheet;
    // A handler that returns false keeps the sheet open with what was written; with no handler
    // set, the sheet simply closes.
    connect(sheet, &DeriveNextSheet::addAsNext, this, [this](const QString& title, const QString& content) {
        if (m_actions.onCaptureQueue && !m_actions.onCaptureQueue(title, content))
            return;
        closeSheet();
    });
    connect(sheet, &DeriveNextSheet::retry, this, &HomeNextListView::closeSheet);
    connect(sheet, &DeriveNextSheet::run, this, &HomeNextListView::closeSheet);
    connect(sheet, &DeriveNextSheet::discard, this, &HomeNextListView::closeSheet);
    connect(sheet, &QDialog::finished, this, &HomeNextListView::closeSheet);
    // open() returns at once and does not wait for the dialog, so the outcome arrives through the
    // signals connected above.
    sheet->open();
}

void HomeNextListView::closeSheet()
{
    if (!DeriveNextSheet::release(m_sheet, this))
        return;
    // A new generation: whatever was on its way is dropped.
    m_addModel->reset();
    // The owner is told last, when the model is already reset, so it can open a new sheet from
    // this handler.
    if (m_actions.onAddingEnded)
        m_actions.onAddingEnded();
}

} // namespace orlo
