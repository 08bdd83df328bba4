/*
 * Runs a pass on a worker thread and publishes its outcome as the model's state. Starting,
 * presenting and resetting each store a fresh generation id; a finished pass posts its result to
 * the main thread, where it is applied only if the id it carried still matches. Listeners are told
 * only when the state really differs.
 */
#include "DeriveNextModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace orlo {

QString DeriveNextProvenance::subtitle() const
{
    if (const auto* derived = std::get_if<Derived>(&value))
        return QStringLiteral("Runs one background pass with ") + derived->agent
               + QStringLiteral(", using this panel's account.");
    if (const auto* proposed = std::get_if<Proposed>(&value))
        return proposed->agent + QStringLiteral(" proposed this. Nothing is saved until you add it.");
    return QStringLiteral("Nothing is saved until you add it.");
}

DeriveNextModel::DeriveNextModel(Run run, QObject* parent)
    : QObject(parent)
    , m_generation(QUuid::createUuid())
    , m_run(std::move(run))
{
    if (!m_run)
        m_run = [](const DeriveNextInput& input) { return DeriveNextRunner{}.run(input); };
}

void DeriveNextModel::start(const DeriveNextInput& input)
{
    if (isRunning())
        return;
    const QUuid generation = QUuid::createUuid();
    m_generation = generation;
    setState(Running{});
    QPointer<DeriveNextModel> self(this);
    // The worker holds its own copies of run and input and looks at self only in the call posted
    // to the application object, so the model may be deleted during a pass.
    QThread* thread = QThread::create([self, generation, input, run = m_run] {
        DeriveNextResult result = run(input);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, result = std::move(result)] {
                if (!self || self->m_generation != generation)
                    return;
                std::visit([&](const auto& value) { self->setState(value); }, result.value);
            },
            Qt::QueuedConnection);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

void DeriveNextModel::present(const DeriveNextSuggestion& suggestion)
{
    m_generation = QUuid::createUuid();
    setState(Ready{{suggestion}});
}

void DeriveNextModel::reset()
{
    // The new id disowns a pass still running; as the state is then idle, start may begin another
    // beside it.
    m_generation = QUuid::createUuid();
    setState(Idle{});
}

void DeriveNextModel::setState(State state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

} // namespace orlo
