/*
 * Shows one synthesis state at a time and passes the user's choices on through callbacks. setState
 * stores the state and normally has rebuild throw away the body widget and make a new one for it;
 * a mere change of the undecided count updates the existing button instead. The buttons of a
 * finished instruction call onCopy, onAddAsNext or onDispatch, and a copy or an add then goes
 * through confirm, which relabels the button until the single-shot timer clears m_confirmed. The
 * button pointers are null wherever the current state has no such button, so code using them has
 * to check.
 */
#include "Orlo/UI/Review/ReviewSynthesis.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Review/ReviewChrome.h"
#include "OrloCore/Foundation/Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orlo {

namespace {

using ReviewChrome::caption;

// The finished instruction's card: a faint rounded fill.
class DocumentCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this the painter's default pen would draw an outline round the fill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ReviewChrome::secondaryAt(palette(), 0.07));
        painter.drawRoundedRect(rect(), 6, 6);
    }
};

} // namespace

ReviewSynthesis::ReviewSynthesis(QWidget* parent)
    : QWidget(parent)
    , m_confirmTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("reviewSynthesis"));
    m_confirmTimer->setSingleShot(true);
    m_confirmTimer->setInterval(confirmationMilliseconds);
    connect(m_confirmTimer, &QTimer::timeout, this, [this] {
        // Clearing the confirmation first matters, as refreshButtons derives both labels from it.
        m_confirmed.reset();
        refreshButtons();
    });
    // Has to exist before rebuild runs, which adds the body through layout().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

QString ReviewSynthesis::writeTitle(qsizetype undecided)
{
    return undecided == 0 ? QStringLiteral("Write the instruction")
                          : QStringLiteral("Write the instruction \u00b7 %1 still undecided").arg(undecided);
}

QString ReviewSynthesis::writeTooltip(qsizetype undecided)
{
    if (undecided == 0)
        return QStringLiteral("Runs one more agent pass over your decisions and writes an instruction you can hand to an agent.");
    // With 1 undecided the text reads "1 finding nobody has ruled on", with 3 "3 findings nobody
    // has ruled on".
    return QStringLiteral("Runs an agent pass now. ") + QString::number(undecided)
        + (undecided == 1 ? QStringLiteral(" finding") : QStringLiteral(" findings"))
        + QStringLiteral(" nobody has ruled on will be judged on merit rather than by you.");
}

void ReviewSynthesis::setState(const SynthesisState& state)
{
    // An equal state leaves the widgets alone. The check for a body lets the first call through to
    // rebuild even when the state equals the default one.
    if (state == m_state && m_body)
        return;
    // An idle pass whose count changed keeps its widgets, the button telling
    // the new count: each decision changes it.
    using S = SynthesisState;
    const auto* was = std::get_if<S::Idle>(&m_state.value);
    const auto* now = std::get_if<S::Idle>(&state.value);
    // Both counts have to lie on the same side of 1, since the caption under the button exists
    // only from 1 upwards. Going from 3 to 2 just changes the texts; going from 1 to 0 rebuilds,
    // so that the caption goes away. This is worked out before m_state is assigned, because "was"
    // points into it.
    const bool recount = m_body && m_write && was && now && (was->undecided >= 1) == (now->undecided >= 1);
    m_state = state;
    if (recount) {
        m_write->setText(writeTitle(now->undecided));
        m_write->setToolTip(writeTooltip(now->undecided));
        return;
    }
    rebuild();
}

// Gives null unless a finished instruction with some text is showing, as the three buttons are
// made only then.
QPushButton* ReviewSynthesis::actionButton(SynthesisActions::Action action) const
{
    switch (action) {
    case SynthesisActions::Action::copy:
        return m_copy;
    case SynthesisActions::Action::addAsNext:
        return m_add;
    case SynthesisActions::Action::run:
        break;
    }
    return m_run;
}

void ReviewSynthesis::rebuild()
{
    // Deleting the body deletes its child widgets too, so the button pointers are cleared with it;
    // a state that makes no such button then leaves them null rather than dangling.
    delete m_body;
    m_body = nullptr;
    m_write = m_copy = m_add = m_run = nullptr;
    using S = SynthesisState;
    // With nothing to show the whole widget is hidden and has no body, so the next setState always
    // takes the rebuild path.
    setVisible(!std::holds_alternative<S::Absent>(m_state.value));
    if (std::holds_alternative<S::Absent>(m_state.value))
        return;
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    // Looks at onRun when clicked, not when connected, so the callback may be set after the widget
    // is built. The idle and failed states share it, which makes a retry the same request as a
    // first run.
    const auto runAgain = [this] {
        if (onRun)
            onRun();
    };
    if (const auto* idle = std::get_if<S::Idle>(&m_state.value)) {
        auto* column = new QVBoxLayout(m_body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        m_write = new QPushButton(writeTitle(idle->undecided), m_body);
        m_write->setObjectName(QStringLiteral("writeInstruction"));
        m_write->setToolTip(writeTooltip(idle->undecided));
        connect(m_write, &QPushButton::clicked, this, runAgain);
        column->addWidget(m_write, 0, Qt::AlignLeft);
        if (idle->undecided >= 1)
            column->addWidget(caption(QStringLiteral("Deciding the rest first costs nothing; this pass costs a run."), 9.5,
                                   ChromeColours::secondary, m_body));
    } else if (std::holds_alternative<S::Running>(m_state.value)) {
        auto* row = new QHBoxLayout(m_body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        // There is no button in this state, so a second pass cannot be started from here while one
        // runs.
        row->addWidget(new ReviewSpinner(11, m_body));
        row->addWidget(caption(QStringLiteral("Writing\u2026"), 11, ChromeColours::secondary, m_body));
        row->addStretch(1);
    } else if (const auto* failed = std::get_if<S::Failed>(&m_state.value)) {
        auto* row = new QHBoxLayout(m_body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        m_write = new QPushButton(QStringLiteral("Write the instruction"), m_body);
        m_write->setObjectName(QStringLiteral("writeInstruction"));
        connect(m_write, &QPushButton::clicked, this, runAgain);
        row->addWidget(m_write);
        auto* reason = caption(failed->reason, 10, PaletteTone::constant(ChromeColours::orange()), m_body);
        reason->setObjectName(QStringLiteral("synthesisFailure"));
        reason->setWordWrap(true);
        // Room for two lines of the wrapped reason plus 2 pixels: a line spacing of 13 gives 28. A
        // longer reason is cut off there instead of stretching the row.
        reason->setMaximumHeight(reason->fontMetrics().lineSpacing() * 2 + 2);
        row->addWidget(reason, 1);
    } else if (const auto* ready = std::get_if<S::Ready>(&m_state.value)) {
        // The click handlers capture this copy by value, so they hand out the text that this body
        // shows, whatever m_state holds later.
        const QString document = ready->text;
        auto* outer = new QVBoxLayout(m_body);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* card = new DocumentCard(m_body);
        outer->addWidget(card);
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(caption(QStringLiteral("What to do next"), 11, ChromeColours::primary, card, QFont::DemiBold));
        head->addStretch(1);
        // An instruction of nothing but whitespace still gets its card and heading, but no
        // buttons, as there would be nothing to copy, add or run.
        if (!text::trimmedWhitespaceAndNewlines(document).isEmpty()) {
            m_copy = new QPushButton(card);
            m_copy->setObjectName(QStringLiteral("copyInstruction"));
            m_add = new QPushButton(card);
            m_add->setObjectName(QStringLiteral("addInstructionAsNext"));
            m_add->setToolTip(QStringLiteral("Makes this the thread's next step, so Home offers Run on it."));
            m_run = new QPushButton(QStringLiteral("Run it"), card);
            m_run->setObjectName(QStringLiteral("runInstruction"));
            m_run->setToolTip(QStringLiteral("Opens an agent in this worktree with this as its prompt."));
            connect(m_copy, &QPushButton::clicked, this, [this, document] {
                if (onCopy)
                    onCopy(document);
                confirm(SynthesisActions::Action::copy);
            });
            connect(m_add, &QPushButton::clicked, this, [this, document] {
                // A handler that returns false suppresses the confirmation. With no handler set
                // the left side is true and the button confirms anyway.
                if (!onAddAsNext || onAddAsNext(document))
                    confirm(SynthesisActions::Action::addAsNext);
            });
            connect(m_run, &QPushButton::clicked, this, [this, document] {
                if (onDispatch)
                    onDispatch(document);
            });
            head->addWidget(m_copy);
            head->addWidget(m_add);
            head->addWidget(m_run);
        }
        column->addLayout(head);
        auto* scroll = new QScrollArea(card);
        scroll->setFrameShape(QFrame::NoFrame);
        // Keeps the label as wide as the viewport, so its text wraps there; the height is then
        // scrolled beyond 260 pixels. The horizontal bar can stay off for that reason.
        scroll->setWidgetResizable(true);
        scroll->setMaximumHeight(260);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* body = caption(document, 12, ChromeColours::primary, scroll);
        body->setObjectName(QStringLiteral("instruction"));
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        body->setAutoFillBackground(false);
        scroll->setWidget(body);
        scroll->viewport()->setAutoFillBackground(false);
        column->addWidget(scroll);
        // The copy and add buttons were made without text and get their labels here.
        refreshButtons();
    }
}

void ReviewSynthesis::confirm(SynthesisActions::Action action)
{
    // Running has no confirmed label, so it leaves a pending confirmation and its timer untouched.
    if (action == SynthesisActions::Action::run)
        return;
    // One value serves both buttons: adding right after copying turns "Copied" back into "Copy" at
    // once. The timer starts over as well, so a copy at 0 ms and an add at 2000 ms leave the add
    // confirmed until 4500 ms.
    m_confirmed = action;
    m_confirmTimer->start(); // a new confirmation replaces the pending one
    refreshButtons();
}

// Safe to call in any state, as missing buttons are skipped. A confirmed button is disabled too,
// so the same action cannot be clicked again until the timer runs out.
void ReviewSynthesis::refreshButtons()
{
    if (m_copy) {
        const bool copied = m_confirmed == SynthesisActions::Action::copy;
        m_copy->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
        m_copy->setEnabled(!copied);
    }
    if (m_add) {
        const bool added = m_confirmed == SynthesisActions::Action::addAsNext;
        m_add->setText(added ? QStringLiteral("Added to Next") : QStringLiteral("Add as Next"));
        m_add->setEnabled(!added);
    }
}

} // namespace orlo
