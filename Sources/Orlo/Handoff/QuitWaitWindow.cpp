#include "Orlo/Handoff/QuitWaitWindow.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace orlo {

QString QuitWaitWindow::timeLeftText(const QDateTime& deadline, const QDateTime& now)
{
    const qint64 seconds = std::max<qint64>(0, qint64(std::ceil(double(now.msecsTo(deadline)) / 1000.0)));
    return QStringLiteral("Quitting in %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QuitWaitWindow::QuitWaitWindow(Services services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_services(std::move(services))
{
    setWindowTitle(QStringLiteral("Writing Handoff Notes"));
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
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(6);
    column->addWidget(spinner);

    m_agents = new QLabel(this);
    m_agents->setTextFormat(Qt::PlainText);
    m_agents->setWordWrap(true);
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
    refresh();
}

void QuitWaitWindow::refresh()
{
    const QStringList writing = m_services.writing ? m_services.writing() : QStringList();
    QStringList lines;
    for (const QString& title : writing)
        lines.append(QStringLiteral("\u2022 ") + title + QStringLiteral(" \u2014 writing its note"));
    m_agents->setText(lines.join(QLatin1Char('\n')));
    const std::optional<QDateTime> deadline = m_services.deadline ? m_services.deadline() : std::nullopt;
    const QDateTime now = m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
    m_timeLeft->setText(deadline ? timeLeftText(*deadline, now) : QString());
}

QStringList QuitWaitWindow::texts() const
{
    QStringList out{m_title->text()};
    if (!m_agents->text().isEmpty())
        out += m_agents->text().split(QLatin1Char('\n'));
    if (!m_timeLeft->text().isEmpty())
        out.append(m_timeLeft->text());
    return out;
}

} // namespace orlo
