#include "Orlo/UI/Window/BreakMiniPresenter.h"

#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"

namespace orlo {

std::optional<QPoint> BreakMiniPresenter::lastOrigin;

BreakMiniPresenter::BreakMiniPresenter(Maker make, QObject* parent) : QObject(parent), m_make(std::move(make)) {}

BreakMiniPresenter::~BreakMiniPresenter()
{
    delete m_window.data();
}

void BreakMiniPresenter::present(WindowSceneModel* scene)
{
    if (m_window) {
        front();
        return;
    }
    if (!m_make)
        return;
    // The window never keeps a closed workspace window's model alive.
    QPointer<WindowSceneModel> weak(scene);
    Window made = m_make(
        [weak] {
            if (weak)
                weak->growBreak();
        },
        [weak] {
            if (weak)
                weak->closeBreak();
        });
    if (!made.widget)
        return;
    m_window = made.widget;
    m_render = std::move(made.render);
    if (lastOrigin)
        m_window->move(*lastOrigin);
    m_window->show();
}

void BreakMiniPresenter::front()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
}

void BreakMiniPresenter::dismiss()
{
    if (m_window) {
        lastOrigin = m_window->pos();
        m_window->hide();
        m_window->close();
        m_window->deleteLater();
    }
    m_window = nullptr;
    m_render = nullptr;
}

void BreakMiniPresenter::render(const BreakState& state)
{
    if (m_window && m_render)
        m_render(state);
}

void BreakMiniPresenter::install(WindowServices& services)
{
    QPointer<BreakMiniPresenter> self(this);
    services.hasBreakMini = [self] { return self && self->hasWindow(); };
    services.presentBreakMini = [self](WindowSceneModel* scene) {
        if (self)
            self->present(scene);
    };
    services.frontBreakMini = [self] {
        if (self)
            self->front();
    };
    services.dismissBreakMini = [self] {
        if (self)
            self->dismiss();
    };
    services.renderBreakMini = [self](const BreakState& state) {
        if (self)
            self->render(state);
    };
}

} // namespace orlo
