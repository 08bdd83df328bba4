#include "Orlo/UI/Review/ReviewLadder.h"

#include "Orlo/Notch/OrloMark.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Review/ReviewChrome.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orlo {

namespace {

using LadderProgress::RungState;

bool isDecided(RungState state)
{
    return state == RungState::worklisted || state == RungState::dismissed;
}

// Whether a card drawn for one rung shows the other as well. Each read of the
// findings file stamps its findings with the read's time, which no card shows:
// comparing whole rungs would build every card again at every change.
bool showsSame(const LadderProgress::Rung& a, const LadderProgress::Rung& b)
{
    return a.state == b.state && a.finding.id == b.finding.id && a.finding.path == b.finding.path
        && a.finding.priority == b.finding.priority && a.finding.confidence == b.finding.confidence
        && a.finding.whatIFound == b.finding.whatIFound;
}

// The first non-blank line of a text; the whole text when it has none.
QString firstLine(const QString& text)
{
    for (const QString& piece : text.split(u'\n')) {
        if (!piece.trimmed().isEmpty())
            return piece;
    }
    return text;
}

QLabel* caption(const QString& content, qreal points, const QColor& colour, QWidget* parent, QFont::Weight weight = QFont::Normal,
             bool monospaced = false)
{
    QLabel* label = PlainText::label(content, parent);
    label->setFont(ReviewChrome::font(label->font(), points, weight, monospaced));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

// A label that cuts its text at the head so the end stays visible.
class HeadElidedLabel : public QLabel {
public:
    HeadElidedLabel(QString full, QWidget* parent)
        : QLabel(parent)
        , m_full(std::move(full))
    {
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        PlainText::setToolTip(this, m_full);
        setTextFormat(Qt::PlainText);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideLeft, width()));
    }

private:
    QString m_full;
};

// One rung: a button-like card.
class RungCard : public QWidget {
public:
    RungCard(const LadderProgress::Rung& rung, bool zoomable, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent)
        , m_current(rung.state == RungState::current)
        , m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("rung-") + rung.id());
        setCursor(Qt::PointingHandCursor);
        const QPalette& look = parent->palette();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(11, 10, 11, 10);
        row->setSpacing(9);
        auto* icon = new SymbolLabel(ReviewLadder::stateSymbol(rung.state), 12,
                                     ReviewLadder::stateColour(rung.state, look), this);
        icon->setObjectName(QStringLiteral("stateIcon"));
        icon->setFixedWidth(15);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(5);
        auto* chips = new QHBoxLayout;
        chips->setSpacing(7);
        chips->addWidget(new PriorityChip(rung.finding.priority, this));
        chips->addWidget(new ConfidenceMeter(rung.finding.confidence, false, this));
        if (!zoomable) {
            auto* unknown = new SymbolLabel(QStringLiteral("questionmark.circle"), 9, ChromeColours::tertiary(look), this);
            unknown->setObjectName(QStringLiteral("notInDiff"));
            unknown->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            unknown->setToolTip(QStringLiteral("This file is not in the diff, so the code cannot be shown."));
            chips->addWidget(unknown);
        }
        chips->addStretch(1);
        if (rung.state == RungState::worklisted)
            chips->addWidget(caption(QStringLiteral("On worklist"), 9, StateDot::colour(NotchChipState::Tint::done), this,
                                  QFont::DemiBold));
        else if (rung.state == RungState::dismissed)
            chips->addWidget(caption(QStringLiteral("Dismissed"), 9, ChromeColours::secondary(look), this, QFont::DemiBold));
        column->addLayout(chips);
        auto* claim = caption(firstLine(rung.finding.whatIFound), 12,
                           isDecided(rung.state) ? ChromeColours::secondary(look) : ChromeColours::primary(look), this);
        claim->setObjectName(QStringLiteral("claim"));
        claim->setWordWrap(true);
        claim->setMaximumHeight(claim->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(claim);
        auto* path = new HeadElidedLabel(rung.finding.path, this);
        path->setObjectName(QStringLiteral("path"));
        path->setFont(ReviewChrome::font(font(), 9.5, QFont::Normal, true));
        QPalette p = path->palette();
        p.setColor(QPalette::WindowText, ChromeColours::tertiary(look));
        path->setPalette(p);
        column->addWidget(path);
        row->addLayout(column, 1);
    }

    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPalette& look = palette();
        ReviewChrome::paintCard(painter, rect(), 8,
                                m_current ? ReviewChrome::cardFillRaised(look) : ReviewChrome::cardFill(look),
                                m_current ? ReviewChrome::hairlineLit(look) : ReviewChrome::hairline(look));
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    bool m_current;
    std::function<void()> m_onClick;
};

QWidget* connector(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setFixedHeight(14);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SymbolLabel(QStringLiteral("chevron.down"), 8,
                                   ChromeColours::withAlpha(ChromeColours::primary(parent->palette()), 0.25), holder),
                   0, Qt::AlignCenter);
    holder->setObjectName(QStringLiteral("connector"));
    return holder;
}

} // namespace

ReviewLadder::ReviewLadder(QWidget* parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_column(new QVBoxLayout(m_content))
{
    setObjectName(QStringLiteral("reviewLadder"));
    setFixedWidth(400);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setAutoFillBackground(true);
    QPalette p = m_content->palette();
    p.setColor(QPalette::Window, ChromeColours::mix(p.color(QPalette::Window), Qt::black, 0.08));
    m_content->setPalette(p);
    m_column->setContentsMargins(14, 12, 14, 12);
    m_column->setSpacing(0);
    setWidget(m_content);
    rebuild();
}

QString ReviewLadder::stateSymbol(RungState state)
{
    switch (state) {
    case RungState::streaming:
        return QStringLiteral("circle.dotted");
    case RungState::unread:
        return QStringLiteral("circle");
    case RungState::current:
        return QStringLiteral("smallcircle.filled.circle");
    case RungState::worklisted:
        return QStringLiteral("checkmark.circle.fill");
    case RungState::dismissed:
        break;
    }
    return QStringLiteral("minus.circle.fill");
}

QColor ReviewLadder::stateColour(RungState state, const QPalette& palette)
{
    using T = NotchChipState::Tint;
    switch (state) {
    case RungState::streaming:
        return StateDot::colour(T::working);
    case RungState::unread:
        return StateDot::colour(T::awaitingReview);
    case RungState::current:
        return ChromeColours::primary(palette);
    case RungState::worklisted:
        return StateDot::colour(T::done);
    case RungState::dismissed:
        break;
    }
    return ChromeColours::secondary(palette);
}

void ReviewLadder::setRungs(const QList<LadderProgress::Rung>& rungs, const QSet<QString>& knownPaths)
{
    if (rungs == m_rungs && knownPaths == m_knownPaths)
        return;
    m_rungs = rungs;
    m_knownPaths = knownPaths;
    rebuild();
}

QString ReviewLadder::settledText() const
{
    return m_settled ? m_settled->text().remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>")) : QString();
}

QString ReviewLadder::unresolvedText() const
{
    return m_group && !m_group->isHidden() ? m_unresolved->text() : QString();
}

QList<QWidget*> ReviewLadder::cards() const
{
    return m_cards;
}

void ReviewLadder::rebuild()
{
    const QPalette& look = m_content->palette();
    if (!m_header) {
        m_header = new QWidget(m_content);
        auto* headerColumn = new QVBoxLayout(m_header);
        headerColumn->setContentsMargins(0, 0, 0, 10);
        headerColumn->setSpacing(3);
        auto* walk = caption(QStringLiteral("THE WALK"), 9, ChromeColours::tertiary(look), m_header, QFont::DemiBold);
        QFont spaced = walk->font();
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
        walk->setFont(spaced);
        headerColumn->addWidget(walk);
        m_settled = caption(QString(), 11, ChromeColours::secondary(look), m_header);
        m_settled->setObjectName(QStringLiteral("settled"));
        // Counts only, the first in bold.
        m_settled->setTextFormat(Qt::RichText);
        headerColumn->addWidget(m_settled);

        m_group = new QWidget(m_content);
        auto* groupColumn = new QVBoxLayout(m_group);
        groupColumn->setContentsMargins(0, 14, 0, 0);
        groupColumn->setSpacing(14);
        auto* line = new QFrame(m_group);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setForegroundRole(QPalette::Mid);
        groupColumn->addWidget(line);
        m_unresolved = caption(QString(), 9.5, ChromeColours::tertiary(look), m_group);
        m_unresolved->setObjectName(QStringLiteral("unresolved"));
        m_unresolved->setContentsMargins(0, 0, 0, 9);
        groupColumn->addWidget(m_unresolved);
    }

    // One layout pass at the end, not one per card shown or hidden.
    m_column->setEnabled(false);
    qsizetype settled = 0;
    for (const LadderProgress::Rung& rung : m_rungs)
        settled += isDecided(rung.state);
    m_settled->setText(QStringLiteral("<b>%1</b> of %2 settled").arg(settled).arg(m_rungs.size()));

    // The column's widgets in order; the layout is changed only where they
    // differ, so the cards that stay keep their measures.
    QList<QWidget*> order{m_header};
    QList<QWidget*> shown;
    QHash<QString, Entry> kept;
    // A reviewer may write one id twice: each occurrence has its own card.
    QHash<QString, int> occurrences;
    m_cards.clear();
    const auto list = [&](const QList<LadderProgress::Rung>& rungs, bool zoomable) {
        bool first = true;
        for (const LadderProgress::Rung& rung : rungs) {
            const QString key = rung.id() + QChar(0) + QString::number(occurrences[rung.id()]++);
            Entry entry = m_entries.take(key);
            if (entry.holder && (!showsSame(entry.rung, rung) || entry.zoomable != zoomable)) {
                entry.holder->hide();
                m_column->removeWidget(entry.holder);
                entry.holder->deleteLater();
                entry = Entry{};
            }
            if (!entry.holder) {
                entry.rung = rung;
                entry.zoomable = zoomable;
                entry.holder = new QWidget(m_content);
                auto* column = new QVBoxLayout(entry.holder);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(0);
                entry.connector = connector(entry.holder);
                column->addWidget(entry.connector);
                const QString id = rung.id();
                entry.card = new RungCard(rung, zoomable, [this, id] {
                    if (onSelect)
                        onSelect(id);
                }, entry.holder);
                column->addWidget(entry.card);
            }
            entry.connector->setVisible(!first);
            first = false;
            order.append(entry.holder);
            if (entry.holder->isHidden())
                shown.append(entry.holder);
            m_cards.append(entry.card);
            kept.insert(key, entry);
        }
    };
    list(LadderProgress::walkable(m_rungs, m_knownPaths), true);
    const QList<LadderProgress::Rung> unresolved = LadderProgress::unresolved(m_rungs, m_knownPaths);
    m_group->setVisible(!unresolved.isEmpty());
    m_unresolved->setText(unresolved.isEmpty()
                              ? QString()
                              : QStringLiteral("%1 about files not in this diff \u2014 grouped, never dropped").arg(unresolved.size()));
    order.append(m_group);
    list(unresolved, false);
    for (const Entry& gone : std::as_const(m_entries)) {
        gone.holder->hide();
        m_column->removeWidget(gone.holder);
        gone.holder->deleteLater();
    }
    m_entries = std::move(kept);
    place(order);
    for (QWidget* widget : std::as_const(shown))
        widget->show();
    m_column->setEnabled(true);
    m_column->activate();
}

void ReviewLadder::place(const QList<QWidget*>& order)
{
    // The stretch stays last, below every widget.
    if (m_column->count() == 0 || !m_column->itemAt(m_column->count() - 1)->spacerItem())
        m_column->addStretch(1);
    for (qsizetype i = 0; i < order.size(); ++i) {
        QWidget* wanted = order[i];
        const int at = static_cast<int>(i);
        QLayoutItem* here = at < m_column->count() - 1 ? m_column->itemAt(at) : nullptr;
        if (here && here->widget() == wanted)
            continue;
        if (m_column->indexOf(wanted) >= 0)
            m_column->removeWidget(wanted);
        m_column->insertWidget(at, wanted);
    }
    // Whatever is left between the last widget and the stretch leaves.
    while (m_column->count() - 1 > order.size())
        delete m_column->takeAt(static_cast<int>(order.size()));
}

} // namespace orlo
