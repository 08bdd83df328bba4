/*
 * Draws the two surfaces of skill adoption: a banner that announces how many skills could be
 * adopted, and a dialog that lists what would happen to each. Both only display what they are
 * given through their setters and report clicks as signals; the adopting itself is left to whoever
 * listens. Their wording comes from SkillAdoptionText. Colours are read from the palette at paint
 * time or follow it through PaletteTone, apart from the constant red of the error text.
 */
#include "Orlo/UI/Skills/SkillAdoptionViews.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Skills/SkillAdoptionText.h"
#include "Orlo/UI/Skills/SkillColours.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The colour is a tone of the palette the label inherits, kept through theme
// switches.
QLabel* textLabel(const QString& text, qreal points, PaletteTone::Tone colour, QWidget* parent, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    label->setFont(font);
    PaletteTone::follow(label, QPalette::WindowText, std::move(colour));
    // Skill names and paths pass through here. QLabel otherwise guesses the format, and a name
    // such as "<b>x</b>" would be rendered as markup instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Looks up its teal in paintEvent() instead of storing it, so a repaint after a palette change
// picks up the new shade.
class TrayGlyph : public QWidget {
public:
    explicit TrayGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        SymbolImage::paint(painter, QStringLiteral("tray.and.arrow.down"), QRectF(1, 1, 14, 14), SkillColours::teal(palette()));
    }
};

// Replaces the tool button's whole painting, so no frame or hover background appears, while clicks
// and the tooltip still come from QToolButton.
class CloseGlyph : public QToolButton {
public:
    explicit CloseGlyph(QWidget* parent) : QToolButton(parent)
    {
        setFixedSize(16, 16);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Hide"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        SymbolImage::paint(painter, QStringLiteral("xmark"), QRectF(3.5, 3.5, 9, 9), ChromeColours::secondary(palette()));
    }
};

// The small word of an action on a capsule.
class ActionBadge : public QWidget {
public:
    ActionBadge(QString word, QWidget* parent) : QWidget(parent), m_word(std::move(word))
    {
        // The font has to be set before the size is taken, since the metrics follow it. A word 20
        // pixels wide in a font 11 high gives a badge of 30 by 15.
        QFont font = this->font();
        font.setPointSizeF(9);
        font.setWeight(QFont::Medium);
        setFont(font);
        setFixedSize(fontMetrics().horizontalAdvance(m_word) + 10, fontMetrics().height() + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ChromeColours::withAlpha(ChromeColours::secondary(palette()), 0.18));
        // A radius of half the height turns both ends into half circles.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setPen(ChromeColours::primary(palette()));
        painter.drawText(rect(), Qt::AlignCenter, m_word);
    }

private:
    QString m_word;
};

} // namespace

SkillAdoptionBanner::SkillAdoptionBanner(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    // The bottom margin is one pixel larger than the top one; paintEvent() draws a line in that
    // lowest pixel row.
    row->setContentsMargins(12, 8, 12, 9);
    row->setSpacing(10);
    row->addWidget(new TrayGlyph(this), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    m_headline = textLabel(QString(), 12, ChromeColours::primary, this, QFont::Medium);
    lines->addWidget(m_headline);
    lines->addWidget(textLabel(QStringLiteral("Adopt them to choose which agents and spaces see each one."), 10.5,
                               ChromeColours::secondary, this));
    row->addLayout(lines);
    row->addStretch(1);
    m_review = new QPushButton(QStringLiteral("Review…"), this);
    m_adopt = new QPushButton(this);
    m_adopt->setDefault(true);
    for (QPushButton* button : {m_review, m_adopt}) {
        QFont small = button->font();
        small.setPointSizeF(10);
        button->setFont(small);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    m_close = new CloseGlyph(this);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_review, &QPushButton::clicked, this, &SkillAdoptionBanner::reviewRequested);
    connect(m_adopt, &QPushButton::clicked, this, &SkillAdoptionBanner::adoptRequested);
    connect(m_close, &QAbstractButton::clicked, this, &SkillAdoptionBanner::dismissed);
    // Fills the headline and the adopt button, both created without text, so they are never blank
    // before the first real count.
    setCount(0);
}

// The stored count, the headline and the button's number change together here, so they cannot
// disagree.
void SkillAdoptionBanner::setCount(int candidates)
{
    m_count = candidates;
    m_headline->setText(SkillAdoptionText::headline(candidates));
    m_adopt->setText(QStringLiteral("Adopt %1").arg(candidates));
}

QString SkillAdoptionBanner::headlineText() const
{
    return m_headline->text();
}

void SkillAdoptionBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ChromeColours::withAlpha(SkillColours::teal(palette()), 0.08));
    // Painted after the tint, and so on top of it, as a separator from whatever lies below.
    painter.fillRect(QRect(0, height() - 1, width(), 1), ChromeColours::withAlpha(ChromeColours::primary(palette()), 0.12));
}

// Stacks heading, plan rows and footer in a dialog of fixed size; only the list stretches, so a
// long plan scrolls while the buttons stay in place.
SkillAdoptionReview::SkillAdoptionReview(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Adopt skills"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QWidget(this);
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(14, 14, 14, 14);
    headingColumn->setSpacing(3);
    headingColumn->addWidget(textLabel(QStringLiteral("Adopt skills"), 13, ChromeColours::primary, heading, QFont::DemiBold));
    m_summary = textLabel(QString(), 10.5, ChromeColours::secondary, heading);
    headingColumn->addWidget(m_summary);
    column->addWidget(heading);
    // Each call appends a line at the column's current end, so where it is called among the
    // addWidget() calls decides where the line appears.
    const auto divider = [this, column] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        column->addWidget(line);
    };
    divider();
    m_rows = new QListWidget(this);
    m_rows->setFrameShape(QFrame::NoFrame);
    // The rows are there to be read, not picked: no selection and no keyboard focus.
    m_rows->setSelectionMode(QAbstractItemView::NoSelection);
    m_rows->setFocusPolicy(Qt::NoFocus);
    m_rows->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(m_rows, 1);
    divider();
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setSpacing(8);
    m_error = textLabel(QString(), 10.5, PaletteTone::constant(ChromeColours::red()), this);
    m_error->setWordWrap(true);
    // Limits a wrapped error to two lines so that it cannot squeeze the list. With a line spacing
    // of 13 the limit is 28 pixels.
    m_error->setMaximumHeight(m_error->fontMetrics().lineSpacing() * 2 + 2);
    m_error->hide();
    footer->addWidget(m_error, 1);
    footer->addStretch(0);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_adopt = new QPushButton(this);
    m_adopt->setAutoDefault(false);
    footer->addWidget(m_cancel);
    footer->addWidget(m_adopt);
    column->addLayout(footer);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_adopt, &QPushButton::clicked, this, [this] {
        // The dialog is closed before the signal goes out, so a directly connected slot already
        // finds it hidden.
        accept();
        emit adoptRequested();
    });
    // The empty plan equals the initial one, so this call only sets the texts: "Nothing to adopt"
    // and "Adopt 0".
    setPlan({});
}

void SkillAdoptionReview::setPlan(const QList<SkillAdoption::PlannedAdoption>& plan)
{
    m_summary->setText(SkillAdoptionText::planSummary(plan));
    m_adopt->setText(QStringLiteral("Adopt %1").arg(plan.size()));
    // The texts above are set before this exit because the constructor's call leaves through it.
    // For an unchanged plan, keeping the rows also keeps the scroll position.
    if (plan == m_plan && m_rows->count() == plan.size())
        return;
    m_plan = plan;
    m_rows->clear();
    for (const SkillAdoption::PlannedAdoption& planned : plan) {
        // Created without a parent; setItemWidget() below hands the row to the list, which then
        // deletes it when the rows are cleared.
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 2, 8, 2);
        line->setSpacing(8);
        line->addWidget(new ActionBadge(SkillAdoptionText::badge(planned.action), row), 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(1);
        text->addWidget(textLabel(planned.skill.name, 12, ChromeColours::primary, row, QFont::Medium));
        QLabel* explanation = textLabel(SkillAdoptionText::explanation(planned.action), 10, ChromeColours::secondary, row);
        explanation->setWordWrap(true);
        text->addWidget(explanation);
        QLabel* path = textLabel(planned.skill.path, 9, ChromeColours::tertiary, row);
        // This replaces the font textLabel() gave the path, so the size has to be set again.
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(9);
        path->setFont(mono);
        text->addWidget(path);
        line->addLayout(text, 1);
        // Passing the list to the constructor appends the item, which must be in the list before a
        // widget can be set on it.
        auto* item = new QListWidgetItem(m_rows);
        // The list lays out rows by the item's hint, not the widget's, so it is taken only once
        // all labels are in the row.
        item->setSizeHint(row->sizeHint());
        m_rows->setItemWidget(item, row);
    }
}

// No value clears and hides the label. Visibility follows whether there is a value, not its
// length, so an empty string still shows the label.
void SkillAdoptionReview::setWriteError(const std::optional<QString>& error)
{
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

QString SkillAdoptionReview::summaryText() const
{
    return m_summary->text();
}

int SkillAdoptionReview::rowCount() const
{
    return m_rows->count();
}

} // namespace orlo
