/*
 * Draws the layer that covers a panel's content while its agent is asked for a hand-off note, and
 * turns its buttons into calls on the shared hand-off services. setState takes each new state,
 * shapeOf reduces it to one shape, and rebuild remakes the child widgets when the shape or the
 * sealing part changes; smaller changes edit the widgets in place. Nothing here closes the panel
 * when the countdown ends: it only shows the time left until closesAt. The services are held by
 * reference and have to outlive the overlay.
 */
#include "Orlo/UI/Frame/HandoffOverlay.h"

#include "Orlo/UI/Memory/SealedHandoffCardView.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace orlo {

namespace HandoffCountdown {

// Rounding up keeps a time that is left from showing as "0s": 400 ms gives "1s". The format is
// chosen after rounding, so 59.2 s becomes 60 and shows as "1:00", and 90 s shows as "1:30". An
// until already past gives a negative value, which is raised to 0.
QString text(const QDateTime& until, const QDateTime& from)
{
    const double left = double(from.msecsTo(until)) / 1000.0;
    const qint64 s = std::max<qint64>(0, qint64(std::ceil(left)));
    if (s < 60)
        return QStringLiteral("%1s").arg(s);
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

} // namespace HandoffCountdown

HandoffOverlay::HandoffOverlay(const FrameServices& services, QString panelId, QWidget* parent)
    : QWidget(parent), m_services(services), m_panelId(std::move(panelId))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(14);
    m_column->setAlignment(Qt::AlignCenter);
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &HandoffOverlay::tick);
    hide();
}

// The order of the tests is the rule: sealing wins over timedOut, and timedOut over waiting, so a
// state with several set still has one shape. For example, waiting and timedOut together give the
// timed-out question.
HandoffOverlay::Shape HandoffOverlay::shapeOf(const HandoffFrameState& state)
{
    if (state.sealing)
        return state.sealing->note ? Shape::sealedNote : Shape::sealedEmpty;
    if (state.timedOut)
        return Shape::timedOut;
    if (state.waiting)
        return Shape::asking;
    return Shape::none;
}

void HandoffOverlay::setState(const HandoffFrameState& state)
{
    if (state == m_state && m_shape == shapeOf(state))
        return;
    // A new closesAt or note counts as a reshape, because the card and its countdown row are built
    // again from them. A changed waitsFor does not, so its label is edited and the button beside
    // it stays alive.
    const bool reshape = shapeOf(state) != m_shape || (state.sealing != m_state.sealing);
    m_state = state;
    if (reshape)
        rebuild();
    else if (m_waitsFor)
        m_waitsFor->setText(m_state.waitsFor.value_or(QString()));
    if (m_clearLine)
        m_clearLine->setVisible(m_state.waitsForUserLine);
    setVisible(m_shape != Shape::none);
}

void HandoffOverlay::setFocusedPane(bool focused)
{
    m_focused = focused;
    if (m_closeNow)
        m_closeNow->setDefault(focused);
}

QLabel* HandoffOverlay::addLabel(const QString& text, int pixels, bool semibold, qreal alpha)
{
    auto* label = new QLabel(text, this);
    QFont font = label->font();
    font.setPixelSize(pixels);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMinimumWidth(380);
    PaletteTone::followText(label, QPalette::WindowText, alpha);
    m_column->addWidget(label, 0, Qt::AlignHCenter);
    m_children.append(label);
    return label;
}

void HandoffOverlay::rebuild()
{
    // Deleting a widget also removes its item from the layout. The order of m_children matters:
    // buttons moved into a row are listed before the row, so each is gone before its parent would
    // delete it.
    for (QWidget* child : std::as_const(m_children))
        delete child;
    m_children.clear();
    delete m_column->takeAt(0); // a row layout left from before, if any
    // The setters, accessors and keyPressEvent read these pointers to learn what the current shape
    // offers, so they are cleared before the new shape sets its own.
    m_waitsFor = nullptr;
    m_countdown = nullptr;
    m_closeNow = m_closeAnyway = m_keepOpen = m_clearLine = nullptr;
    m_ticker.stop();
    m_shape = shapeOf(m_state);
    const auto button = [this](const QString& title, bool prominent) {
        auto* b = new QPushButton(title, this);
        b->setAutoDefault(false);
        if (prominent)
            b->setObjectName(QStringLiteral("prominent"));
        m_children.append(b);
        return b;
    };
    switch (m_shape) {
    case Shape::none: return;
    case Shape::asking: {
        auto* spinner = new QProgressBar(this);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(80, 6);
        m_column->addWidget(spinner, 0, Qt::AlignHCenter);
        m_children.append(spinner);
        addLabel(QStringLiteral("Writing handoff…"), 17, true, 1.0);
        addLabel(QStringLiteral("Asking this session's agent for its handoff note, then closing"), 12, false, 0.6);
        // Made even when there is nothing to wait for, so setState can fill it in later without a
        // rebuild; texts() skips it while it is empty.
        m_waitsFor = addLabel(m_state.waitsFor.value_or(QString()), 12, false, 0.6);
        // The overlay covers the line it waits for: it offers to clear it.
        m_clearLine = button(QStringLiteral("Clear My Line"), false);
        m_column->addWidget(m_clearLine, 0, Qt::AlignHCenter);
        m_clearLine->setVisible(m_state.waitsForUserLine);
        connect(m_clearLine, &QPushButton::clicked, this, [this] {
            if (m_services.handoff.clearLine)
                m_services.handoff.clearLine(m_panelId);
        });
        break;
    }
    case Shape::timedOut: {
        addLabel(QStringLiteral("The agent hasn't written its handoff"), 17, true, 1.0);
        addLabel(QStringLiteral("It may still be working. Close without a note, or keep the panel open."), 12, false, 0.6);
        auto* row = new QWidget(this);
        auto* buttons = new QHBoxLayout(row);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(12);
        m_keepOpen = button(QStringLiteral("Keep Open"), false);
        m_closeAnyway = button(QStringLiteral("Close Anyway"), true);
        buttons->addWidget(m_keepOpen);
        buttons->addWidget(m_closeAnyway);
        m_column->addWidget(row, 0, Qt::AlignHCenter);
        m_children.append(row);
        connect(m_keepOpen, &QPushButton::clicked, this, [this] {
            if (m_services.handoff.keepOpen)
                m_services.handoff.keepOpen();
        });
        connect(m_closeAnyway, &QPushButton::clicked, this, [this] {
            if (m_services.handoff.closeAnyway)
                m_services.handoff.closeAnyway();
        });
        break;
    }
    case Shape::sealedNote: {
        // Both optionals hold a value here, as shapeOf gives sealedNote only when sealing and its
        // note are set.
        QWidget* card = new SealedHandoffCardView(*m_state.sealing->note, this);
        m_column->addWidget(card, 0, Qt::AlignHCenter);
        m_children.append(card);
        addLabel(QStringLiteral("Handoff captured"), 12, false, 0.6);
        auto* row = new QWidget(this);
        auto* countdown = new QHBoxLayout(row);
        countdown->setContentsMargins(0, 0, 0, 0);
        countdown->setSpacing(12);
        // The countdown and its button are children of row and stay out of m_children, since
        // deleting row deletes them. texts() therefore leaves the countdown out, and
        // countdownText() gives it.
        m_countdown = new QLabel(row);
        QFont digits = m_countdown->font();
        digits.setPixelSize(12);
        digits.setStyleHint(QFont::Monospace);
        digits.setFamily(QStringLiteral("monospace"));
        m_countdown->setFont(digits);
        m_closeNow = new QPushButton(QStringLiteral("Close now"), row);
        m_closeNow->setObjectName(QStringLiteral("prominent"));
        m_closeNow->setAutoDefault(false);
        m_closeNow->setDefault(m_focused);
        countdown->addWidget(m_countdown);
        countdown->addWidget(m_closeNow);
        m_column->addWidget(row, 0, Qt::AlignHCenter);
        m_children.append(row);
        connect(m_closeNow, &QPushButton::clicked, this, [this] {
            if (m_services.handoff.finishSealing)
                m_services.handoff.finishSealing(m_panelId);
        });
        tick();
        m_ticker.start();
        break;
    }
    case Shape::sealedEmpty:
        addLabel(QStringLiteral("Nothing to hand off"), 17, true, 1.0);
        addLabel(QStringLiteral("This session was empty — nothing saved, closing"), 12, false, 0.6);
        break;
    }
}

// Works the text out afresh from closesAt and the shared clock, so late or skipped ticks add no
// error. Past the end it keeps showing "0s" until a new state arrives.
void HandoffOverlay::tick()
{
    if (m_countdown && m_state.sealing)
        m_countdown->setText(QStringLiteral("Auto-closing in ")
                             + HandoffCountdown::text(m_state.sealing->closesAt, m_services.clock.now()));
}

QString HandoffOverlay::countdownText() const { return m_countdown ? m_countdown->text() : QString(); }

QStringList HandoffOverlay::texts() const
{
    QStringList out;
    for (QWidget* child : m_children)
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty())
            out << label->text();
    return out;
}

void HandoffOverlay::paintEvent(QPaintEvent*)
{
    // A thin veil over the blurred content.
    QPainter painter(this);
    painter.fillRect(rect(), ChromeColours::withAlpha(palette().color(QPalette::Window), 0.55));
}

void HandoffOverlay::keyPressEvent(QKeyEvent* event)
{
    // m_closeNow exists only while a captured note shows, so in the other shapes Return is
    // swallowed like any other key.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_focused && m_closeNow) {
        m_closeNow->click();
        return;
    }
    // Keys never fall through to the terminal under the overlay.
    event->accept();
}

} // namespace orlo
