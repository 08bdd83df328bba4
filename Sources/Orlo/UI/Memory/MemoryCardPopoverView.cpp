/*
 * Builds a fixed-width popover for one memory card and places it beside an anchor widget. The
 * constructor parses the card's markdown once, then lays out attribution, title, sections and
 * buttons from top to bottom, adding each row's text to m_rows as it goes, which is what rows()
 * returns. After that only the age line changes: a one-second timer calls refreshAge. popUp wraps
 * a finished view in a popup frame that takes ownership of it.
 */
#include "MemoryCardPopoverView.h"

#include "OrloCore/Foundation/OutsideText.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"
#include "Orlo/UI/Chrome/HomeAge.h"
#include "Orlo/UI/Memory/MemoryRailPresentation.h"

#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/ThemedGlyphs.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace orlo {

namespace {

QFont sized(qreal pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f = QApplication::font();
    f.setPixelSize(int(pixels));
    f.setWeight(weight);
    return f;
}

QLabel* label(const QString& text, const QFont& font, qreal alpha, QWidget* parent)
{
    // The text may come from a card file, so it passes through OutsideText and is shown as plain
    // text; otherwise QLabel could detect markup in it and render it as rich text.
    auto* l = new QLabel(OutsideText::block(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    if (alpha < 1)
        PaletteTone::followText(l, QPalette::WindowText, alpha);
    return l;
}

} // namespace

MemoryCardPopoverView::MemoryCardPopoverView(Content content, std::function<void()> onResume,
                                             std::function<void()> onTranscript, QWidget* parent)
    : QWidget(parent), m_content(std::move(content))
{
    setObjectName(QStringLiteral("memoryCardPopover"));
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    const std::optional<MemoryCard> card =
        m_content.markdown ? MemoryCardMarkdown::parse(*m_content.markdown) : std::nullopt;
    // Chooses per field: the parsed card's value when the field is present, else the fallback. A
    // present but empty field still wins, so an empty status in the card leaves the section out
    // even when a fallback status exists.
    const auto pick = [&](std::optional<QString> MemoryCard::*field, const std::optional<QString>& fallback) {
        if (card && (*card).*field)
            return (*card).*field;
        return fallback;
    };

    const QString provenance = MemoryRailPresentation::provenanceLine(m_content.author, m_content.model);
    column->addWidget(label(provenance, sized(10), 0.6, this));
    m_rows.append(provenance);
    if (const std::optional<QString> title = pick(&MemoryCard::objective, m_content.fallbackObjective)) {
        QLabel* heading = label(*title, sized(13, QFont::DemiBold), 1, this);
        heading->setObjectName(QStringLiteral("popoverTitle"));
        column->addWidget(heading);
        m_rows.append(*title);
    }
    const auto section = [&](const QString& name, const std::optional<QString>& body) {
        if (!body || body->isEmpty())
            return;
        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        block->addWidget(label(name.toUpper(), sized(9, QFont::DemiBold), 0.45, this));
        QLabel* text = label(*body, sized(11), 1, this);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        block->addWidget(text);
        column->addLayout(block);
        m_rows.append(name.toUpper() + QStringLiteral(": ") + *body);
    };
    section(QStringLiteral("Status"), pick(&MemoryCard::status, m_content.fallbackStatus));
    section(QStringLiteral("Next"), pick(&MemoryCard::next, m_content.fallbackNext));
    if (card) {
        section(QStringLiteral("Decisions"), card->decisions);
        section(QStringLiteral("Gotchas"), card->gotchas);
        if (!card->touchedFiles.isEmpty())
            section(QStringLiteral("Touched files"), card->touchedFiles.join(QLatin1Char('\n')));
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->setContentsMargins(0, 2, 0, 0);
    // Without a resume callback the button isn't created at all, whereas Transcript is always
    // there and checks its callback on click.
    if (onResume) {
        auto* resume = new QPushButton(QStringLiteral("Resume"), this);
        resume->setObjectName(QStringLiteral("resume"));
        resume->setDefault(true);
        connect(resume, &QPushButton::clicked, this, [onResume] { onResume(); });
        actions->addWidget(resume);
    }
    auto* transcript = new QPushButton(QStringLiteral("Transcript"), this);
    transcript->setObjectName(QStringLiteral("transcript"));
    transcript->setFlat(true);
    connect(transcript, &QPushButton::clicked, this, [onTranscript] {
        if (onTranscript)
            onTranscript();
    });
    actions->addWidget(transcript);
    actions->addStretch(1);
    m_age = label(QString(), sized(10), 0.45, this);
    m_age->setWordWrap(false);
    m_age->setObjectName(QStringLiteral("branchAge"));
    actions->addWidget(m_age);
    column->addLayout(actions);

    // Fills the age label, created empty above, before the first tick; otherwise it would stay
    // blank for a second.
    refreshAge();
    m_ageTimer.setInterval(1000);
    connect(&m_ageTimer, &QTimer::timeout, this, &MemoryCardPopoverView::refreshAge);
    m_ageTimer.start();
}

void MemoryCardPopoverView::refreshAge()
{
    m_age->setText(OutsideText::line(m_content.branch) + QStringLiteral(" \u00b7 ") + HomeAge::text(m_content.createdAt));
}

QStringList MemoryCardPopoverView::rows() const
{
    return m_rows;
}

QWidget* MemoryCardPopoverView::popUp(MemoryCardPopoverView* view, QWidget* anchor)
{
    auto* frame = new QFrame(anchor, Qt::Popup);
    // Closing deletes the frame, and the view goes with it as its child, so callers must not use
    // either pointer after that.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    view->setParent(frame);
    layout->addWidget(view);
    // The placement below reads the frame's width and height, so it has to be sized to its content
    // first.
    frame->adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // Keeps the popup on screen sideways. With room.right() at 1919 and a frame 400 wide, an
        // anchor at x 1700 gives 1519. The qMax keeps the upper bound from dropping below the
        // lower one when the popup is wider than the screen.
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - frame->width())));
        // Too little room below: the popup goes above the anchor instead, with the same 4-pixel
        // gap.
        if (at.y() + frame->height() > room.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - frame->height() - 4);
    }
    frame->move(at);
    frame->show();
    return frame;
}

} // namespace orlo
