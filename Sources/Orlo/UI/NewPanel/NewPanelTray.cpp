/*
 * Turns a page and the host's inputs into a column of widgets, and turns clicks and digit keys
 * into calls of the host's callbacks. A change of page or inputs goes through rebuild, which
 * discards the old widgets, asks NewPanelTrayRows for the items and makes one widget per item, so
 * m_items and m_widgets match index by index. Row clicks and digits meet in perform, which either
 * changes the page or calls an action; callbacks left empty are skipped. State that must outlast a
 * rebuild, such as the launch-anyway choice and a running recheck, lives in the tray and is put
 * back into the new widgets.
 */
#include "Orlo/UI/NewPanel/NewPanelTray.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/NewPanel/AgentInstallGuide.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace orlo {

namespace {

QColor quaternary(const QPalette& palette)
{
    return ChromeColours::withAlpha(ChromeColours::primary(palette), 0.22);
}

// Names other than the two listed fall back to the secondary colour, so an unknown tint still
// gives a visible symbol.
QColor tintOf(const QString& name, const QPalette& palette)
{
    if (name == QLatin1String("orange"))
        return ChromeColours::orange();
    if (name == QLatin1String("teal"))
        return QColor::fromRgbF(0.19f, 0.69f, 0.78f);
    return ChromeColours::secondary(palette);
}

QFont pointFont(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// One selectable line: symbol, title, digit and chevron, with the tray's
// hover and press background. Tab reaches it and Return or Space picks it,
// so every page is in reach of the keyboard; its background marks it while
// it has the focus.
class TrayRow : public QAbstractButton {
public:
    TrayRow(const NewPanelTrayItem& item, QWidget* parent) : QAbstractButton(parent), m_item(item)
    {
        // Makes Qt repaint the row when the pointer enters or leaves; paintEvent reads
        // underMouse() and would otherwise show a stale background.
        setAttribute(Qt::WA_Hover);
        // Tab focus alone means that a mouse click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setToolTip(item.help);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Shifts the drawing, not the widget, because the layout owns the widget's position. The
    // entrance animation calls this for each step.
    void setOffset(qreal offset)
    {
        m_offset = offset;
        update();
    }
    // The width adds up what paintEvent lays out: 8 margin, 12 symbol box, 7 gap, the title, 24
    // set aside for digit and chevron, and 8 margin. The height is the title's line plus the 4
    // above and below.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(pointFont(font(), 11));
        return {8 + 12 + 7 + metrics.horizontalAdvance(m_item.title) + 24 + 8, metrics.height() + 8};
    }
    // Lets the row shrink far below its title's width; paintEvent then elides the title.
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, m_offset);
        const QPalette& p = palette();
        // Pressed wins over hover and focus, which share the fainter fill; 0 draws no background.
        const qreal fill = isDown() ? 0.1 : underMouse() || hasFocus() ? 0.06 : 0;
        if (fill > 0) {
            QPainterPath background;
            background.addRoundedRect(QRectF(rect()), 5, 5);
            painter.fillPath(background, ChromeColours::withAlpha(ChromeColours::primary(p), fill));
        }
        QRectF area = QRectF(rect()).adjusted(8, 4, -8, -4);
        // A dimmed row ignores its tint, and so does a row without a tint name; both get the
        // tertiary colour.
        const QColor symbolColour = m_item.tintName && !m_item.dimmed ? tintOf(*m_item.tintName, p)
                                                                      : ChromeColours::tertiary(p);
        // The glyph is 11.25 wide, so in its 12 wide box it starts 0.375 in from the left.
        const qreal glyph = 9 * 1.25;
        SymbolImage::paint(painter, m_item.symbol,
                           QRectF(area.left() + (12 - glyph) / 2, area.center().y() - glyph / 2, glyph, glyph),
                           symbolColour);
        // The right-hand parts are placed from the edge inwards. Each one drawn moves this limit
        // left by its width plus a gap of 7, and the title gets what remains.
        qreal right = area.right();
        if (m_item.chevron) {
            const qreal side = 7 * 1.3;
            SymbolImage::paint(painter, QStringLiteral("chevron.right"),
                               QRectF(right - side, area.center().y() - side / 2, side, side), quaternary(p));
            right -= side + 7;
        }
        if (m_item.shortcut) {
            QFont digitFont = pointFont(font(), 9);
            digitFont.setStyleHint(QFont::SansSerif);
            painter.setFont(digitFont);
            painter.setPen(quaternary(p));
            const QString digit = QString::number(*m_item.shortcut);
            const qreal width = QFontMetricsF(digitFont).horizontalAdvance(digit);
            painter.drawText(QRectF(right - width, area.top(), width, area.height()), Qt::AlignVCenter, digit);
            right -= width + 7;
        }
        const QFont titleFont = pointFont(font(), 11, m_item.isBack ? QFont::DemiBold : QFont::Normal);
        painter.setFont(titleFont);
        painter.setPen(m_item.dimmed ? ChromeColours::tertiary(p) : ChromeColours::secondary(p));
        // The 19 is the symbol box and its gap, 12 + 7. The maximum keeps the width from going
        // negative in a very narrow row.
        const QRectF titleBox(area.left() + 12 + 7, area.top(), std::max<qreal>(0, right - area.left() - 19), area.height());
        painter.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(titleFont).elidedText(m_item.title, Qt::ElideMiddle, titleBox.width()));
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Auto-repeat is left out so that holding Return does not pick again and again.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            event->accept();
            // The click can make the tray rebuild and schedule this row for deletion, so nothing
            // here touches the row afterwards.
            click();
            return;
        }
        // Digits and the rest go on to the tray.
        QAbstractButton::keyPressEvent(event);
    }

private:
    NewPanelTrayItem m_item;
    qreal m_offset = 0;
};

// A section caption: small, faint, not a button.
class TrayHeader : public QWidget {
public:
    TrayHeader(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    void setOffset(qreal offset)
    {
        m_offset = offset;
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    // Must agree with paintEvent: 16 is its left and right insets of 8, and the added 8 is its 6
    // above and 2 below. A width of 220 wraps the text at 204. The minimum of 1 covers widths of
    // 16 or less, and the 10000 leaves room for the wrapped lines.
    int heightForWidth(int width) const override
    {
        const QFontMetrics metrics(pointFont(font(), 9, QFont::DemiBold));
        return metrics.boundingRect(QRect(0, 0, std::max(1, width - 16), 10000), Qt::TextWordWrap, m_text).height() + 8;
    }
    QSize sizeHint() const override
    {
        // Before the parent has a width, the tray's own preferred 220 stands in.
        const int width = parentWidget() && parentWidget()->width() > 0 ? parentWidget()->width() : 220;
        return {width, heightForWidth(width)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.translate(0, m_offset);
        painter.setFont(pointFont(font(), 9, QFont::DemiBold));
        painter.setPen(quaternary(palette()));
        painter.drawText(QRectF(rect()).adjusted(8, 6, -8, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
    }

private:
    QString m_text;
    qreal m_offset = 0;
};

// The entrance: fades in and slides 4 points down, index x 25 ms late.
void unfurl(QWidget* widget, int index)
{
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    // The casts are dynamic_cast because these two classes have no Q_OBJECT macro. Other widgets,
    // such as the checkbox or the install guide, have no offset and just fade in.
    const auto place = [widget](qreal offset) {
        if (auto* row = dynamic_cast<TrayRow*>(widget))
            row->setOffset(offset);
        else if (auto* header = dynamic_cast<TrayHeader*>(widget))
            header->setOffset(offset);
    };
    place(-4);
    auto* animation = new QVariantAnimation(widget);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(220);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // With t at 0.5 the widget is half opaque and drawn 2 points above its place; at 1 the offset
    // is 0.
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget, [effect, place](const QVariant& value) {
        const qreal t = value.toReal();
        effect->setOpacity(t);
        place(-4 * (1 - t));
    });
    QObject::connect(animation, &QVariantAnimation::finished, widget, [widget, place] {
        place(0);
        // Clearing the effect also deletes it, and the widget paints directly again. No value
        // change follows the end of the animation, so the captured pointer is not used after this.
        widget->setGraphicsEffect(nullptr);
    });
    // The animation is the timer's context and a child of the widget, so if a rebuild deletes the
    // widget during the delay, the start is dropped with it. Index 3 starts after 75 ms.
    QTimer::singleShot(index * 25, animation, [animation] { animation->start(QAbstractAnimation::DeleteWhenStopped); });
}

} // namespace

NewPanelTray::NewPanelTray(Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Needs m_column, so it comes last; it shows the agents page with default inputs until the
    // host calls setInputs.
    rebuild();
}

// A recheck's callback may outlive the tray. It holds its own share of this flag and reads it
// before touching any member.
NewPanelTray::~NewPanelTray()
{
    *m_alive = false;
}

// The comparison has to precede the move, which replaces the old agents. If the new agents call
// for another page, changePage does the rebuild and tells the host; otherwise the current page is
// rebuilt with the new inputs.
void NewPanelTray::setInputs(NewPanelTrayInputs inputs)
{
    const bool agentsChanged = inputs.agents != m_inputs.agents;
    m_inputs = std::move(inputs);
    if (agentsChanged) {
        const Page next = Page::afterAvailabilityChange(m_page, m_inputs.agents);
        if (next != m_page) {
            changePage(next);
            return;
        }
    }
    rebuild();
}

// The host's way in: unlike changePage it emits no pageChanged, as the host already knows the
// page. The same page is a no-op that leaves the widgets and focus alone.
void NewPanelTray::setPage(const Page& page)
{
    if (page == m_page)
        return;
    m_page = page;
    rebuild();
    setFocus(Qt::OtherFocusReason);
}

// The tray's own way to change page. The signal goes out last, so a listener sees the new page's
// items and widgets already in place.
void NewPanelTray::changePage(const Page& page)
{
    if (page == m_page)
        return;
    m_page = page;
    rebuild();
    // The row that had the focus may have just been hidden; taking the focus keeps the digit keys
    // working on the new page.
    setFocus(Qt::OtherFocusReason);
    emit pageChanged(m_page);
}

// Searches the current widgets by type and returns null when the page shows no guide. Widgets that
// rebuild has dropped are no longer in the list.
AgentInstallGuide* NewPanelTray::installGuide() const
{
    for (QWidget* widget : m_widgets) {
        if (auto* guide = qobject_cast<AgentInstallGuide*>(widget))
            return guide;
    }
    return nullptr;
}

void NewPanelTray::setLaunchAnyway(bool launchAnyway)
{
    // Stored first, so it holds even when no checkbox is on screen. A box that changes then writes
    // the same value back through its toggled signal.
    m_launchAnyway = launchAnyway;
    for (QWidget* widget : m_widgets) {
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            box->setChecked(launchAnyway);
    }
}

void NewPanelTray::perform(const NewPanelTrayAction& action)
{
    using Kind = NewPanelTrayAction::Kind;
    switch (action.kind) {
    case Kind::setPage:
        changePage(action.page);
        break;
    case Kind::shell:
        if (m_actions.onShell)
            m_actions.onShell();
        break;
    case Kind::agent:
        if (m_actions.onAgent)
            m_actions.onAgent(action.agent);
        break;
    case Kind::reviewerAgent:
        if (m_actions.onReviewerAgent)
            m_actions.onReviewerAgent(action.agent);
        break;
    case Kind::customAgent:
        // The action carries just an id, so the role is looked up in the current inputs. An id no
        // longer among them does nothing.
        for (const CustomAgent& agent : m_inputs.customAgents) {
            if (agent.id == action.customAgentId) {
                if (m_actions.onCustomAgent)
                    m_actions.onCustomAgent(agent, action.agent);
                break;
            }
        }
        break;
    case Kind::createAgent:
        if (m_actions.onCreateAgent)
            m_actions.onCreateAgent();
        break;
    case Kind::browser:
        if (m_actions.onBrowser)
            m_actions.onBrowser(std::nullopt);
        break;
    case Kind::ollamaSignIn:
        if (m_actions.onOllamaSignIn)
            m_actions.onOllamaSignIn(action.url);
        break;
    case Kind::localModel:
        if (m_actions.onLocalModel)
            m_actions.onLocalModel(action.model, m_launchAnyway);
        break;
    case Kind::none:
        break;
    }
}

// The digit is one-based: 3 picks targets[2], and with four targets a 5 returns false. Each target
// becomes the same kind of action a row carries, then goes through perform.
bool NewPanelTray::pressDigit(int digit)
{
    const QList<DigitTarget> targets = Page::digitTargets(m_page, m_inputs.agents);
    if (digit < 1 || digit > targets.size())
        return false;
    const DigitTarget& target = targets[digit - 1];
    NewPanelTrayAction action;
    switch (target.kind) {
    case DigitTarget::Kind::agent:
        action.kind = NewPanelTrayAction::Kind::agent;
        action.agent = target.agent;
        break;
    case DigitTarget::Kind::install:
        // An agent still to be installed opens its install page, with the agents page recorded as
        // the origin.
        action = NewPanelTrayAction::go(Page::install(target.agent, InstallOrigin::agents()));
        break;
    case DigitTarget::Kind::localModel:
        action = NewPanelTrayAction::go(Page::localModel());
        break;
    case DigitTarget::Kind::shell:
        action.kind = NewPanelTrayAction::Kind::shell;
        break;
    case DigitTarget::Kind::browser:
        action.kind = NewPanelTrayAction::Kind::browser;
        break;
    }
    perform(action);
    return true;
}

void NewPanelTray::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Testing the typed text rather than the key code accepts the keypad, and layouts where digits
    // need Shift. Ctrl, Alt and Meta combinations are left for shortcuts, and 0 has no row.
    if (!text.isEmpty() && text.at(0) >= QLatin1Char('1') && text.at(0) <= QLatin1Char('9')
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (pressDigit(text.at(0).digitValue())) {
            event->accept();
            return;
        }
    }
    // A digit that picked nothing and other keys are ignored, so they travel on to the parent
    // widget.
    event->ignore();
    QWidget::keyPressEvent(event);
}

void NewPanelTray::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    // The focus is taken on each show, but the entrance plays once; widgets made by later rebuilds
    // appear at once.
    if (m_appeared)
        return;
    m_appeared = true;
    for (int i = 0; i < m_widgets.size(); ++i)
        unfurl(m_widgets[i], m_items[i].index);
}

QSize NewPanelTray::sizeHint() const
{
    return {220, QWidget::sizeHint().height()};
}

// One look at a time: further requests are dropped until the running one reports back.
void NewPanelTray::recheck()
{
    if (m_isRechecking)
        return;
    m_isRechecking = true;
    if (AgentInstallGuide* guide = installGuide())
        guide->setRechecking(true);
    // The guide is looked up again when the answer comes, because a rebuild may have replaced or
    // removed the one that asked.
    const auto finished = [this, alive = m_alive] {
        if (!*alive)
            return;
        m_isRechecking = false;
        if (AgentInstallGuide* guide = installGuide())
            guide->setRechecking(false);
    };
    // The flag is already set here, so a handler that calls done immediately still leaves the tray
    // in its idle state. Without a handler the look ends at once.
    if (m_actions.onRecheckAgents)
        m_actions.onRecheckAgents(finished);
    else
        finished();
}

QWidget* NewPanelTray::makeWidget(const NewPanelTrayItem& item)
{
    switch (item.kind) {
    case NewPanelTrayItem::Kind::row: {
        auto* row = new TrayRow(item, this);
        // The action is captured by value, since a rebuild replaces m_items while the row can
        // still be inside its click.
        connect(row, &QAbstractButton::clicked, this, [this, action = item.action] { perform(action); });
        return row;
    }
    case NewPanelTrayItem::Kind::header:
        return new TrayHeader(item.title, this);
    case NewPanelTrayItem::Kind::installGuide: {
        auto* guide = new AgentInstallGuide(item.guideAgent, [this] { recheck(); }, this);
        guide->setContentsMargins(8, 4, 8, 4);
        // A guide built while a look is running starts with its button disabled.
        guide->setRechecking(m_isRechecking);
        return guide;
    }
    case NewPanelTrayItem::Kind::launchAnyway: {
        auto* box = new QCheckBox(item.title, this);
        // Clicking the box must not take the keyboard focus from the tray.
        box->setFocusPolicy(Qt::NoFocus);
        box->setFont(pointFont(font(), 10));
        PaletteTone::follow(box, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::tertiary(p); });
        box->setContentsMargins(8, 4, 8, 0);
        // Set before the connection is made, so restoring the stored choice does not fire the
        // handler.
        box->setChecked(m_launchAnyway);
        connect(box, &QCheckBox::toggled, this, [this](bool on) { m_launchAnyway = on; });
        return box;
    }
    }
    return nullptr;
}

// Updates are off meanwhile, so the half-built column is not painted.
void NewPanelTray::rebuild()
{
    setUpdatesEnabled(false);
    for (QWidget* widget : std::as_const(m_widgets)) {
        widget->hide();
        // Deletion is deferred because a rebuild can start inside the clicked signal of one of
        // these widgets. Hiding them first keeps old rows from showing beside the new ones until
        // then.
        widget->deleteLater();
    }
    m_widgets.clear();
    // This frees the layout's entries, not the widgets they referred to.
    while (QLayoutItem* item = m_column->takeAt(0))
        delete item;
    m_items = NewPanelTrayRows::items(m_page, m_inputs);
    for (const NewPanelTrayItem& item : std::as_const(m_items)) {
        QWidget* widget = makeWidget(item);
        m_widgets.append(widget);
        m_column->addWidget(widget);
    }
    setUpdatesEnabled(true);
    // The new items may need another height, so the parent layout is told to ask for the size hint
    // again.
    updateGeometry();
}

} // namespace orlo
