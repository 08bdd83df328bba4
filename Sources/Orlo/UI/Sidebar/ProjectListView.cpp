#include "Orlo/UI/Sidebar/ProjectListView.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Sidebar/ProjectCardView.h"
#include "Orlo/UI/Sidebar/SidebarSections.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The cards' column; it draws the insertion bar between cards.
class CardColumn : public QWidget {
public:
    CardColumn(ProjectListView* list, QWidget* parent) : QWidget(parent), m_list(list) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const std::optional<QRectF> bar = m_list->insertionBar();
        if (!bar)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ChromeColours::withAlpha(ChromeColours::secondary(palette()), 0.7));
        painter.drawRoundedRect(*bar, 1.5, 1.5);
    }

private:
    ProjectListView* m_list;
};

} // namespace

ProjectListView::ProjectListView(WorkspaceSidebar* sidebar, QWidget* parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new CardColumn(this, m_scroll);
    m_content->setAutoFillBackground(false);
    m_cardsLayout = new QVBoxLayout(m_content);
    m_cardsLayout->setContentsMargins(6, 20, 6, 10);
    m_cardsLayout->setSpacing(20);
    m_cardsLayout->addStretch(1);
    m_scroll->setWidget(m_content);
    column->addWidget(m_scroll, 1);

    auto* bottom = new QWidget(this);
    m_bottom = new QVBoxLayout(bottom);
    m_bottom->setContentsMargins(6, 0, 6, 8);
    m_bottom->setSpacing(8);
    m_toasts = new QWidget(bottom);
    auto* toasts = new QVBoxLayout(m_toasts);
    toasts->setContentsMargins(0, 0, 0, 0);
    toasts->setSpacing(8);
    m_bottom->addWidget(m_toasts);
    m_addProject = new AddProjectControl(bottom);
    m_bottom->addWidget(m_addProject);
    column->addWidget(bottom);
}

void ProjectListView::setProjects(const QList<Project>& projects)
{
    QSet<QString> listed;
    QList<QWidget*> order;
    for (const Project& project : projects) {
        listed.insert(project.id);
        ProjectCardView*& card = m_cards[project.id];
        if (!card)
            card = new ProjectCardView(m_sidebar, m_content);
        card->setProject(project);
        order.append(card);
    }
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!listed.contains(it.key())) {
            SidebarWidgets::retire(it.value());
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    bool same = m_cardsLayout->count() == order.size() + 1;
    for (int i = 0; same && i < order.size(); ++i)
        same = m_cardsLayout->itemAt(i)->widget() == order.at(i);
    if (!same) {
        while (QLayoutItem* item = m_cardsLayout->takeAt(0))
            delete item;
        for (QWidget* card : order) {
            m_cardsLayout->addWidget(card);
            card->show();
        }
        m_cardsLayout->addStretch(1);
    }
    refreshBottom();
    m_content->update();
}

QList<ProjectCardView*> ProjectListView::cards() const
{
    QList<ProjectCardView*> out;
    for (int i = 0; i < m_cardsLayout->count(); ++i) {
        if (auto* card = qobject_cast<ProjectCardView*>(m_cardsLayout->itemAt(i)->widget()))
            out.append(card);
    }
    return out;
}

std::optional<QRectF> ProjectListView::insertionBar() const
{
    const std::optional<DropIndicator>& indicator = m_sidebar->state().dropIndicator;
    if (!indicator)
        return std::nullopt;
    const ProjectCardView* card = m_cards.value(indicator->projectId);
    if (!card)
        return std::nullopt;
    const QRect box = card->geometry();
    const qreal y = indicator->placeBefore ? box.top() - 10 : box.bottom() + 10;
    return QRectF(box.left() + 2, y - 1.5, box.width() - 4, 3);
}

void ProjectListView::refreshBottom()
{
    const SidebarValues& values = m_sidebar->values();
    const SidebarCallbacks& callbacks = m_sidebar->callbacks();

    // Handoff toasts, newest list each time.
    QLayout* toastLayout = m_toasts->layout();
    while (QLayoutItem* item = toastLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const SidebarHandoff& handoff = m_sidebar->models().handoff;
    if (handoff.toasts) {
        for (const SidebarHandoff::Toast& toast : handoff.toasts())
            toastLayout->addWidget(new HandoffToastView(toast, handoff, m_toasts));
    }
    m_toasts->setVisible(toastLayout->count() > 0);

    const std::optional<UpdateCardState> state = UpdateCard::state(
        values.showUpdateCompleteToast, values.updateAvailableVersion, m_sidebar->state().dismissedUpdateVersion);
    if (state != m_updateState || (state && !m_updateCard)) {
        delete m_updateCard;
        m_updateState = state;
        if (state) {
            const UpdateCardState shown = *state;
            m_updateCard = new UpdateStatusCard(
                shown,
                [this, shown] {
                    const SidebarCallbacks& cb = m_sidebar->callbacks();
                    if (shown == UpdateCardState::available ? bool(cb.onInstallUpdate) : bool(cb.onSeeWhatsNew))
                        (shown == UpdateCardState::available ? cb.onInstallUpdate : cb.onSeeWhatsNew)();
                },
                [this, shown] {
                    if (shown == UpdateCardState::complete) {
                        if (m_sidebar->callbacks().onDismissUpdateToast)
                            m_sidebar->callbacks().onDismissUpdateToast();
                    } else {
                        m_sidebar->state().dismissedUpdateVersion = m_sidebar->values().updateAvailableVersion;
                    }
                    m_sidebar->scheduleRefresh();
                },
                this);
            m_bottom->insertWidget(1, m_updateCard);
        }
    }
    m_addProject->setSuggestions(values.suggestions, callbacks.onAddProject, callbacks.onAddSuggestion);
}

} // namespace orlo
