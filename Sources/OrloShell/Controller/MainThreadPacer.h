#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

namespace orlo {

// Runs main-thread work in order, a slice per turn of the event loop: items
// run until the slice's time is used up, the rest wait for the next turn, so a
// burst of work (fifty panels starting at once) never holds the loop longer
// than about one item past the budget.
class MainThreadPacer : public QObject {
    Q_OBJECT

public:
    explicit MainThreadPacer(int budgetMilliseconds = 2, QObject* parent = nullptr);

    void post(std::function<void()> work);
    qsizetype pending() const { return qsizetype(m_queue.size()); }

private:
    void drain();

    int m_budget;
    std::deque<std::function<void()>> m_queue;
    QTimer m_turn;
};

} // namespace orlo
