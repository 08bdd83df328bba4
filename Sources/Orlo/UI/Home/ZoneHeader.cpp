/*
 * Builds a heading line from a title label, a painted rule and an optional widget at the end, and
 * tints the first two from the palette. Titles pass through setTitle, which also sets the
 * accessible name, and colours through tint, run at construction and on each palette change. A
 * factory registered with Qt's accessibility makes screen readers see the widget as a heading.
 */
#include "Orlo/UI/Home/ZoneHeader.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Home/HomePalette.h"
#include "Orlo/UI/Sidebar/PaperCard.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace orlo {

namespace {

// Announces the header as a heading.
class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Heading)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<ZoneHeader*>(widget())->titleText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* headingFactory(const QString& className, QObject* object)
{
    // The name has to match the meta-object's, namespace included, so renaming the class breaks
    // this. Null for other objects leaves them to Qt's remaining factories.
    if (className == QLatin1String("orlo::ZoneHeader") && object && object->isWidgetType())
        return new HeadingAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// The hairline rule, one point high, as wide as it is given.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

} // namespace

ZoneHeader::ZoneHeader(const QString& title, bool isMemory, QWidget* accessory, QWidget* parent)
    : QWidget(parent)
    , m_isMemory(isMemory)
{
    // A static local is initialised once, so the first header installs the factory and later ones
    // do not add it again.
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    (void)installed;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 14, 0, 8);
    row->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setFont(HomePalette::font(9.5, QFont::Medium, true, 1.4));
    row->addWidget(m_title);
    m_rule = new Rule(this);
    row->addWidget(m_rule, 1, Qt::AlignVCenter);
    if (accessory) {
        // From here the header owns the accessory and deletes it with itself.
        accessory->setParent(this);
        row->addWidget(accessory);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTitle(title);
    tint();
}

QString ZoneHeader::titleText() const
{
    return m_title->text();
}

void ZoneHeader::setTitle(const QString& title)
{
    m_title->setText(title.toUpper());
    setAccessibleName(m_title->text());
}

QColor ZoneHeader::titleColour() const
{
    return m_isMemory ? PaperCardPalette::brass() : ChromeColours::tertiary(palette());
}

QColor ZoneHeader::ruleColour() const
{
    return m_isMemory ? ChromeColours::withAlpha(PaperCardPalette::brass(), 0.28) : HomePalette::quaternary(palette());
}

void ZoneHeader::tint()
{
    QPalette p = m_title->palette();
    p.setColor(QPalette::WindowText, titleColour());
    m_title->setPalette(p);
    // Rule has no usable colour of its own until this is set, which is why the constructor ends
    // with tint.
    static_cast<Rule*>(m_rule)->colour = ruleColour();
    m_rule->update();
}

void ZoneHeader::paintEvent(QPaintEvent*)
{
}

void ZoneHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // tint changes the palette of the label, not of the header, so it does not raise this event
    // here again.
    if (event->type() == QEvent::PaletteChange)
        tint();
}

} // namespace orlo
