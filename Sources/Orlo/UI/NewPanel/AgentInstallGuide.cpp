/*
 * Builds the panel offered when an agent's program is missing: a caption, the install command with
 * a copy button, a row with the docs link and a recheck button, and a sign-in note. All of it is
 * built once in the constructor from the agent's id. Afterwards two things happen here: the copy
 * button puts the command on the clipboard, and setRechecking switches the recheck button on or
 * off. The look itself belongs to the caller, reached through the m_onRecheck callback.
 */
#include "Orlo/UI/NewPanel/AgentInstallGuide.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "OrloCore/Agents/AgentInstallHint.h"
#include "OrloCore/Agents/AgentRegistry.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// One line that ends with an ellipsis when it does not fit; its full text
// stays selectable and is what it reports as its text.
class ElidedLine : public QLabel {
public:
    ElidedLine(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setMinimumWidth(40);
        // With an Ignored horizontal policy the length of the command has no say in the layout, so
        // a long command is cut short instead of widening the whole column.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    // Draws the text itself because QLabel would clip a long line without an ellipsis. Eliding
    // happens at paint time from the current width, so text() still returns the whole command.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

QFont sized(QFont font, qreal points)
{
    font.setPointSizeF(points);
    return font;
}

void tint(QWidget* widget, const PaletteTone::Tone& tone)
{
    PaletteTone::follow(widget, QPalette::WindowText, tone);
    PaletteTone::follow(widget, QPalette::ButtonText, tone);
}

} // namespace

AgentInstallGuide::AgentInstallGuide(AgentID id, Recheck onRecheck, QWidget* parent)
    : QWidget(parent)
    , m_id(id)
    , m_onRecheck(std::move(onRecheck))
{
    const QString displayName = AgentRegistry::descriptor(id).displayName;
    const QFont caption = sized(font(), 10);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* notFound = new QLabel(QStringLiteral("Not found on this computer"), this);
    notFound->setFont(caption);
    tint(notFound, [](const QPalette& p) { return ChromeColours::secondary(p); });
    column->addWidget(notFound);

    auto* commandRow = new QHBoxLayout;
    commandRow->setSpacing(8);
    m_command = new ElidedLine(AgentInstallHint::command(id), this);
    QFont mono = caption;
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_command->setFont(mono);
    commandRow->addWidget(m_command, 1);
    m_copy = new QToolButton(this);
    m_copy->setAutoRaise(true);
    m_copy->setToolTip(QStringLiteral("Copy the install command"));
    // 28 device pixels at a ratio of 2 make a 14 x 14 icon. The painter works in those logical
    // units, so the 12 x 12 symbol at (1, 1) keeps a margin of 1 on each side.
    QPixmap icon(28, 28);
    icon.setDevicePixelRatio(2);
    icon.fill(Qt::transparent);
    {
        QPainter painter(&icon);
        SymbolImage::paint(painter, QStringLiteral("doc.on.doc"), QRectF(1, 1, 12, 12), ChromeColours::secondary(palette()));
    }
    m_copy->setIcon(QIcon(icon));
    connect(m_copy, &QToolButton::clicked, this, &AgentInstallGuide::copyCommand);
    commandRow->addWidget(m_copy);
    column->addLayout(commandRow);

    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(12);
    m_docs = new QLabel(QStringLiteral("<a href=\"%1\">Install docs</a>").arg(AgentInstallHint::docsURL(id).toString()), this);
    m_docs->setFont(caption);
    m_docs->setTextFormat(Qt::RichText);
    m_docs->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open links on its own, so activation ends up here, and a URL goes to the
    // desktop only when its scheme is https or http. Other schemes are ignored.
    connect(m_docs, &QLabel::linkActivated, this, [](const QString& link) {
        const QUrl url(link);
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            QDesktopServices::openUrl(url);
    });
    linkRow->addWidget(m_docs);
    m_checkAgain = new QPushButton(QStringLiteral("Check again"), this);
    m_checkAgain->setFont(caption);
    // The callback may be empty, in which case the button does nothing.
    connect(m_checkAgain, &QPushButton::clicked, this, [this] {
        if (m_onRecheck)
            m_onRecheck();
    });
    linkRow->addWidget(m_checkAgain);
    linkRow->addStretch(1);
    column->addLayout(linkRow);

    m_note = new QLabel(displayName + QStringLiteral(" will ask you to sign in the first time you open a panel with it."),
                        this);
    m_note->setFont(sized(font(), 9));
    m_note->setWordWrap(true);
    tint(m_note, [](const QPalette& p) { return ChromeColours::tertiary(p); });
    column->addWidget(m_note);
}

// Keeps no count: a caller that passes true has to pass false when its look ends, or the button
// stays disabled.
void AgentInstallGuide::setRechecking(bool rechecking)
{
    m_checkAgain->setEnabled(!rechecking);
}

// Takes the command from AgentInstallHint by id, as the label did, so an elided line still copies
// in full. Without a clipboard nothing happens.
void AgentInstallGuide::copyCommand()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(AgentInstallHint::command(m_id));
    }
}

} // namespace orlo
