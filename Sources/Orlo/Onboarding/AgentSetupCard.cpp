/*
 * Shows the onboarding step that looks for coding agents, with a row for each agent the model
 * lists: its path once found, a spinner while probing, install help when missing. The constructor
 * builds the fixed frame and rebuildRows fills it; after that, each change in the model throws the
 * rows away and makes them anew. A check asked for in a row goes through recheckFromRow to the
 * model and ends in another rebuild. m_rechecking outlives a rebuild, but pointers to a row's
 * widgets do not.
 */
#include "AgentSetupCard.h"

#include "Orlo/Onboarding/AgentSetupModel.h"
#include "Orlo/Onboarding/OnboardingFlow.h"
#include "Orlo/Onboarding/OnboardingLook.h"
#include "Orlo/Onboarding/OnboardingPalette.h"
#include "Orlo/UI/Chrome/BusySpinner.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/NewPanel/AgentInstallGuide.h"
#include "OrloCore/Agents/AgentRegistry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace orlo {

namespace {

QColor agentTint(const QString& name)
{
    if (name == QLatin1String("orange"))
        return QColor(255, 149, 0);
    if (name == QLatin1String("teal"))
        return QColor(48, 176, 199);
    return QColor(128, 128, 128);
}

// The agent's symbol in a tinted circle, 30 by 30.
class AgentBadge : public QWidget {
public:
    AgentBadge(const AgentDescriptor& agent, QWidget* parent)
        : QWidget(parent)
        , m_symbol(agent.symbolName)
        , m_tint(agentTint(agent.tintName))
    {
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_tint;
        fill.setAlphaF(0.16f);
        QColor ring = m_tint;
        ring.setAlphaF(0.4f);
        p.setBrush(fill);
        p.setPen(QPen(ring, 1));
        // Inset by half the pen's width, so the ring's outer edge falls on the widget's border and
        // is not cut off.
        p.drawEllipse(QRectF(0.5, 0.5, 29, 29));
        SymbolImage::paint(p, m_symbol, QRectF(8, 8, 14, 14), m_tint);
    }

private:
    QString m_symbol;
    QColor m_tint;
};

} // namespace

AgentSetupCard::AgentSetupCard(OnboardingFlow* flow, AgentSetupModel* model, OnboardingLook* look, QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
    , m_model(model)
    , m_look(look)
{
    auto* control = new QWidget(this);
    auto* column = new QVBoxLayout(control);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_callout = new QLabel(
        QStringLiteral("Orlo hasn't found a coding agent on this computer. Install one below \u2014 either will do."), control);
    m_callout->setWordWrap(true);
    m_callout->setStyleSheet(QStringLiteral("color: #d93025;"));
    column->addWidget(m_callout);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(14);
    column->addLayout(m_rows);

    // The actions hold a guarded pointer: it turns null if the flow is destroyed first, and the
    // button then does nothing.
    QPointer<OnboardingFlow> weakFlow = flow;
    OnboardingStepAction next{QStringLiteral("Next"), true, [weakFlow] {
                                  if (weakFlow)
                                      weakFlow->advance();
                              }};
    OnboardingStepAction later{QStringLiteral("Set up later"), true, [weakFlow] {
                                   if (weakFlow)
                                       weakFlow->finish();
                               }};
    m_layout = new OnboardingStepLayout(int(OnboardingStep::agents), control, nullptr, next, later, {}, look, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_layout);

    // rebuildRows uses m_callout and m_rows, so the first fill waits until both exist. The
    // connection below ends by itself when either object is destroyed.
    rebuildRows();
    connect(model, &AgentSetupModel::changed, this, &AgentSetupCard::rebuildRows);
}

// Null for an id without a row and for an agent that is not missing, since only that state builds
// a guide. pathLabel works the same way for agents that are found.
AgentInstallGuide* AgentSetupCard::installGuide(AgentID id) const
{
    QWidget* row = m_rowWidgets.value(id);
    return row ? row->findChild<AgentInstallGuide*>() : nullptr;
}

QLabel* AgentSetupCard::pathLabel(AgentID id) const
{
    QWidget* row = m_rowWidgets.value(id);
    return row ? row->findChild<QLabel*>(QStringLiteral("agentPath")) : nullptr;
}

// "Check again": one pass; the buttons wait for it.
void AgentSetupCard::recheckFromRow()
{
    if (m_rechecking)
        return;
    // Set before the rebuild so that the new guides start out as rechecking, and so that a change
    // signal during the pass keeps them that way.
    m_rechecking = true;
    rebuildRows();
    QPointer<AgentSetupCard> self = this;
    m_model->recheck([self] {
        if (!self)
            return;
        // Cleared before the rebuild, or the new guides would go on waiting. The check above
        // covers a card destroyed while the pass was running.
        self->m_rechecking = false;
        self->rebuildRows();
    });
}

void AgentSetupCard::rebuildRows()
{
    m_callout->setVisible(m_model->foundNoAgents());
    // deleteLater and not delete: a rebuild can start from the callback of a guide inside one of
    // these rows, and deleting at once would destroy that guide while its code is still running.
    for (QWidget* row : std::as_const(m_rowWidgets))
        row->deleteLater();
    m_rowWidgets.clear();
    const bool dark = m_look->dark();
    for (AgentID id : AgentSetupModel::agents()) {
        const AgentDescriptor& agent = AgentRegistry::descriptor(id);
        const AgentRowState state = m_model->rowState(id);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("agentRow-") + agent.binaryName);
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* header = new QHBoxLayout;
        header->setSpacing(11);
        header->addWidget(new AgentBadge(agent, row));
        QLabel* name = onboardingLabel(agent.displayName, 14, QFont::Medium, OnboardingInk::title, m_look, row);
        name->setWordWrap(false);
        header->addWidget(name);
        header->addStretch(1);
        if (state.kind == AgentRowState::Kind::found) {
            auto* check = new QLabel(row);
            // 36 device pixels at a ratio of 2 make 18 by 18 logical ones. The ratio is set before
            // the painter opens, so the symbol's rectangle can be given in logical units.
            QPixmap mark(36, 36);
            mark.setDevicePixelRatio(2);
            mark.fill(Qt::transparent);
            QPainter painter(&mark);
            painter.setRenderHint(QPainter::Antialiasing);
            SymbolImage::paint(painter, QStringLiteral("checkmark.circle.fill"), QRectF(0, 0, 18, 18), QColor(52, 199, 89));
            painter.end();
            check->setPixmap(mark);
            check->setObjectName(QStringLiteral("agentFound"));
            header->addWidget(check);
        } else if (state.kind == AgentRowState::Kind::probing) {
            auto* spinner = new BusySpinner(14, row);
            spinner->setColour(OnboardingPalette::body().resolved(dark));
            spinner->setObjectName(QStringLiteral("agentProbing"));
            header->addWidget(spinner);
        }
        column->addLayout(header);
        if (state.kind == AgentRowState::Kind::found) {
            QLabel* path = onboardingLabel(state.path, 11, QFont::Normal, OnboardingInk::faint, m_look, row);
            path->setObjectName(QStringLiteral("agentPath"));
            path->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(path);
        } else if (state.kind == AgentRowState::Kind::missing) {
            QPointer<AgentSetupCard> self = this;
            auto* guide = new AgentInstallGuide(id, [self] {
                if (self)
                    self->recheckFromRow();
            }, row);
            // The guide is new on each rebuild, so the flag has to be handed on again. One flag
            // serves all rows, so a check started in one shows in the others.
            guide->setRechecking(m_rechecking);
            column->addWidget(guide);
        }
        // The row was made without a parent; adding it to the layout gives it to the widget that
        // holds the layout, which then owns it.
        m_rows->addWidget(row);
        m_rowWidgets.insert(id, row);
    }
}

} // namespace orlo
