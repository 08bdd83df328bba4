/*
 * Shows who the quit is still waiting for and how long it will wait, without deciding anything
 * itself. A timer calls refresh() once a second, which pulls the waiting agents, the deadline and
 * the time from the Services functions and redraws from them. The buttons call back into the same
 * Services, and their effect shows at a later refresh(). A Services function that is not set is
 * skipped or replaced by a default.
 */
#include "Orlo/Handoff/QuitWaitWindow.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace orlo {

// Rounding up keeps the last second on screen until it is over: 41200 ms left gives 42 and "0:42",
// 61000 ms gives "1:01", and a deadline already past gives "0:00".
QString QuitWaitWindow::timeLeftText(const QDateTime& deadline, const QDateTime& now)
{
    const qint64 seconds = std::max<qint64>(0, qint64(std::ceil(double(now.msecsTo(deadline)) / 1000.0)));
    return QStringLiteral("Quitting in %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QuitWaitWindow::QuitWaitWindow(Services services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_services(std::move(services))
{
    setWindowTitle(QStringLiteral("Writing Handoff Notes"));
    // Closing only hides the window; deleting it stays with the owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(10);

    m_title = new QLabel(QStringLiteral("Writing handoff notes before quitting"), this);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    column->addWidget(m_title);

    auto* spinner = new QProgressBar(this);
    // An empty range makes the bar run without a percentage, as there is no progress to measure.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(6);
    column->addWidget(spinner);

    m_agents = new QWidget(this);
    m_rows = new QVBoxLayout(m_agents);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    column->addWidget(m_agents);

    auto* row = new QHBoxLayout;
    m_timeLeft = new QLabel(this);
    QFont digits = m_timeLeft->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    m_timeLeft->setFont(digits);
    QPalette secondary = m_timeLeft->palette();
    secondary.setColor(QPalette::WindowText, ChromeColours::secondary(secondary));
    m_timeLeft->setPalette(secondary);
    row->addWidget(m_timeLeft, 1);
    m_quitNow = new QPushButton(QStringLiteral("Quit Now"), this);
    m_quitNow->setDefault(true);
    row->addWidget(m_quitNow);
    column->addLayout(row);
    connect(m_quitNow, &QPushButton::clicked, this, [this] {
        if (m_services.quitNow)
            m_services.quitNow();
    });

    setMinimumWidth(380);
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &QuitWaitWindow::refresh);
    m_ticker.start();
    // Fills the window now instead of at the first tick; it needs the labels and the row layout
    // made above.
    refresh();
}

// asked wins over waitsFor, so an agent that has its request is shown as writing even if a wait is
// still recorded for it.
QString QuitWaitWindow::lineOf(const Waited& waited)
{
    QString doing;
    if (waited.asked)
        doing = QStringLiteral("writing its note");
    else if (!waited.waitsFor)
        doing = QStringLiteral("about to be asked for its note");
    else {
        // A new HandoffWait value needs a case here, or the text after the dash stays empty.
        switch (*waited.waitsFor) {
        case HandoffWait::userTyping:
            doing = QStringLiteral("has an unsent line in its panel");
            break;
        case HandoffWait::promptOnScreen:
            doing = QStringLiteral("not asked yet: a question on its screen waits for an answer");
            break;
        case HandoffWait::agentWorking:
            doing = QStringLiteral("not asked yet: finishing its turn");
            break;
        }
    }
    return QStringLiteral("\u2022 ") + waited.title + QStringLiteral(" \u2014 ") + doing;
}

// Finds the button by the object name refresh() gave it; null when that panel's row has no
// buttons.
QPushButton* QuitWaitWindow::clearAndAskButton(const QString& panelId) const
{
    return m_agents->findChild<QPushButton*>(QStringLiteral("clearAndAsk:") + panelId);
}

QPushButton* QuitWaitWindow::skipButton(const QString& panelId) const
{
    return m_agents->findChild<QPushButton*>(QStringLiteral("skip:") + panelId);
}

void QuitWaitWindow::refresh()
{
    const QList<Waited> waited = m_services.waited ? m_services.waited() : QList<Waited>();
    // Rows are rebuilt only when the list differs from the one shown, so the tick does not take a
    // button away from under the pointer or drop its focus. The countdown below is updated
    // regardless.
    if (waited != m_shown) {
        m_shown = waited;
        // m_lines points at labels that are deleted below, and texts() reads it, so it is emptied
        // together with the rows.
        m_lines.clear();
        while (QLayoutItem* item = m_rows->takeAt(0)) {
            // Deleting a layout item does not delete the widget it holds, so the labels and
            // buttons of a row are deleted one by one before the row itself.
            if (QLayout* row = item->layout()) {
                while (QLayoutItem* inner = row->takeAt(0)) {
                    delete inner->widget();
                    delete inner;
                }
            }
            delete item->widget();
            delete item;
        }
        for (const Waited& each : waited) {
            auto* row = new QHBoxLayout;
            auto* line = new QLabel(lineOf(each), m_agents);
            // Titles come from outside this window; plain text keeps a title with angle brackets
            // from being read as markup.
            line->setTextFormat(Qt::PlainText);
            line->setWordWrap(true);
            row->addWidget(line, 1);
            m_lines.append(line);
            if (each.waitsFor == HandoffWait::userTyping && !each.asked) {
                auto* clear = new QPushButton(QStringLiteral("Clear and Ask"), m_agents);
                clear->setObjectName(QStringLiteral("clearAndAsk:") + each.panelId);
                // Dialog buttons become the default when focused unless this is off; Return has to
                // stay with Quit Now.
                clear->setAutoDefault(false);
                auto* skip = new QPushButton(QStringLiteral("Skip"), m_agents);
                skip->setObjectName(QStringLiteral("skip:") + each.panelId);
                skip->setAutoDefault(false);
                const QString panelId = each.panelId;
                connect(clear, &QPushButton::clicked, this, [this, panelId] {
                    if (m_services.clearAndAsk)
                        m_services.clearAndAsk(panelId);
                });
                connect(skip, &QPushButton::clicked, this, [this, panelId] {
                    if (m_services.skip)
                        m_services.skip(panelId);
                });
                row->addWidget(clear);
                row->addWidget(skip);
            }
            m_rows->addLayout(row);
        }
        adjustSize();
    }
    const std::optional<QDateTime> deadline = m_services.deadline ? m_services.deadline() : std::nullopt;
    const QDateTime now = m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
    // Without a deadline the label is blank, and texts() then leaves the line out.
    m_timeLeft->setText(deadline ? timeLeftText(*deadline, now) : QString());
}

QStringList QuitWaitWindow::texts() const
{
    QStringList out{m_title->text()};
    for (const QLabel* line : m_lines)
        out.append(line->text());
    if (!m_timeLeft->text().isEmpty())
        out.append(m_timeLeft->text());
    return out;
}

} // namespace orlo
