/*
 * Shows one document as a header row over a stack of three pages: a blank one, a text message and
 * the web view. Visibility drives the loading: showing the pane starts the model on the current
 * file, and hiding it stops the model. The model's changed signal leads to refreshContent, which
 * picks the page from the published state. Header buttons and clicked links go out through the
 * Actions callbacks, two of which get defaults here.
 */
#include "DocumentReaderPane.h"

#include "OrloCore/Documents/DocumentReaderHeader.h"
#include "OrloSessionUI/WebView/DocumentView.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "OrloShell/Terminal/TerminalLinkOpener.h"
#include "OrloShell/Terminal/TerminalTheme.h"
#include "Orlo/UI/Chrome/DocumentFileLink.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Chrome/ThemedGlyphs.h"
#include "Orlo/UI/Documents/DocumentReaderModel.h"
#include "Orlo/UI/Notes/EditorMenu.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Looked up at each call, so a repaint uses the terminal palette for the appearance in force at
// that moment.
QColor background()
{
    return TerminalTheme::palette(DesktopAppearance::effective()).background;
}

} // namespace

DocumentReaderPane::DocumentReaderPane(QUrl url, Actions actions, QWidget* parent)
    : QWidget(parent), m_url(std::move(url)), m_actions(std::move(actions)), m_model(new DocumentReaderModel({}, this))
{
    // After these two defaults, reveal and openInEditor can be called without a check; the other
    // callbacks may stay empty.
    if (!m_actions.reveal)
        m_actions.reveal = [](const QUrl& item) { TerminalLinkOpener::revealInFileManager(item); };
    if (!m_actions.openInEditor)
        m_actions.openInEditor = [](const QString& path) { EditorMenu::openInFirst(path); };
    setObjectName(QStringLiteral("documentReader"));
    // paintEvent fills the whole rectangle itself, so Qt need not fill it from the palette first.
    setAutoFillBackground(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->setSpacing(8);
    // Decided once, at construction: without this callback there is no back button, which is why
    // its click handler calls it unchecked.
    if (m_actions.onBackToPanels) {
        auto* back = new QToolButton(this);
        back->setObjectName(QStringLiteral("backToPanels"));
        back->setAutoRaise(true);
        back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        back->setText(DocumentReaderHeader::backToPanelsHelp);
        back->setToolTip(DocumentReaderHeader::backToPanelsHelp);
        ThemedGlyphs::button(back, QStringLiteral("chevron.left"), 12);
        connect(back, &QToolButton::clicked, this, [this] { m_actions.onBackToPanels(); });
        header->addWidget(back);
    }
    auto* icon = new QLabel(this);
    ThemedGlyphs::label(icon, QStringLiteral("doc.text"), 14, 0.6);
    header->addWidget(icon);
    m_fileName = new QLabel(this);
    m_fileName->setObjectName(QStringLiteral("fileName"));
    QFont headline = m_fileName->font();
    headline.setBold(true);
    m_fileName->setFont(headline);
    m_fileName->setTextFormat(Qt::PlainText);
    header->addWidget(m_fileName);
    m_folderName = new QLabel(this);
    m_folderName->setObjectName(QStringLiteral("folderName"));
    m_folderName->setTextFormat(Qt::PlainText);
    QFont caption = m_folderName->font();
    caption.setPixelSize(11);
    m_folderName->setFont(caption);
    PaletteTone::followText(m_folderName, QPalette::WindowText, 0.45);
    header->addWidget(m_folderName);
    header->addStretch(1);
    QToolButton* reveal = ThemedGlyphs::toolButton(QStringLiteral("folder"), QStringLiteral("Reveal in File Manager"),
                                       QStringLiteral("reveal"), this);
    // Reads m_url at the time of the click, so the button follows a later setUrl.
    connect(reveal, &QToolButton::clicked, this, [this] { m_actions.reveal(m_url); });
    header->addWidget(reveal);
    QToolButton* editor = ThemedGlyphs::toolButton(QStringLiteral("arrow.up.forward.app"), QStringLiteral("Open in Editor"),
                                       QStringLiteral("openInEditor"), this);
    connect(editor, &QToolButton::clicked, this, [this] { m_actions.openInEditor(m_url.toLocalFile()); });
    header->addWidget(editor);
    QToolButton* close = ThemedGlyphs::toolButton(QStringLiteral("xmark"), QStringLiteral("Close"), QStringLiteral("close"), this);
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_actions.onClose)
            m_actions.onClose();
    });
    header->addWidget(close);
    column->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    column->addWidget(line);

    m_content = new QStackedWidget(this);
    // This empty widget must stay the first page: refreshContent selects it as index 0.
    m_content->addWidget(new QWidget(m_content));
    m_message = new QLabel(m_content);
    m_message->setObjectName(QStringLiteral("readerMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setMargin(16);
    PaletteTone::followText(m_message, QPalette::WindowText, 0.65);
    m_content->addWidget(m_message);
    DocumentView::Callbacks callbacks;
    callbacks.onFileLink = [this](const QUrl& link) { return handleFileLink(link); };
    m_web = DocumentView::create(callbacks, true, m_content);
    m_content->addWidget(m_web);
    column->addWidget(m_content, 1);

    // The model has not been started yet, so only the header is filled here; the content waits for
    // showEvent.
    connect(m_model, &DocumentReaderModel::changed, this, &DocumentReaderPane::refreshContent);
    refreshHeader();
}

DocumentReaderPane::~DocumentReaderPane() = default;

void DocumentReaderPane::setUrl(const QUrl& url)
{
    if (url == m_url)
        return;
    m_url = url;
    refreshHeader();
    // A hidden pane only remembers the URL and updates its header; showEvent loads the file later,
    // so nothing is watched while the pane is out of sight.
    if (isVisible())
        m_model->show(m_url.toLocalFile());
}

void DocumentReaderPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A repeated show event changes nothing while the same file is watched. After a hide, stop()
    // has cleared the path, so the document is loaded afresh from a blank page.
    m_model->show(m_url.toLocalFile());
}

void DocumentReaderPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model->stop();
}

void DocumentReaderPane::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), background());
}

void DocumentReaderPane::refreshHeader()
{
    const DocumentReaderHeader header = DocumentReaderHeader::make(m_url.toLocalFile(), QDir::homePath());
    PlainText::setLine(m_fileName, header.fileName);
    PlainText::setToolTip(m_fileName, header.displayPath);
    PlainText::setLine(m_folderName, header.folderName);
    PlainText::setToolTip(m_folderName, header.displayPath);
}

QStringList DocumentReaderPane::headerTexts() const
{
    return {m_fileName->text(), m_folderName->text()};
}

QString DocumentReaderPane::message() const
{
    // The label keeps its last text after another page is selected, so what counts is whether it
    // is the current page.
    return m_content->currentWidget() == m_message ? m_message->text() : QString();
}

void DocumentReaderPane::refreshContent()
{
    const std::optional<DocumentReaderState>& state = m_model->state();
    // No state means no result yet: show() has cleared the old one and announced it before the new
    // load finished.
    if (!state) {
        m_content->setCurrentIndex(0);
        return;
    }
    switch (state->kind) {
    case DocumentReaderState::Kind::missing:
        m_message->setText(QStringLiteral("This file was moved or deleted."));
        m_content->setCurrentWidget(m_message);
        return;
    case DocumentReaderState::Kind::unreadable:
        PlainText::setText(m_message, DocumentReaderHeader::make(m_url.toLocalFile(), QDir::homePath()).unreadableMessage());
        m_content->setCurrentWidget(m_message);
        return;
    case DocumentReaderState::Kind::loaded:
        if (!m_model->html()) {
            m_content->setCurrentIndex(0);
            return;
        }
        // The trailing slash makes the URL name a folder. Against /srv/docs/ the relative link
        // b.md resolves to /srv/docs/b.md; without the slash the last part would be replaced,
        // giving /srv/b.md.
        const QString folder = QFileInfo(m_url.toLocalFile()).absolutePath() + QLatin1Char('/');
        m_web->render({*m_model->html(), QUrl::fromLocalFile(folder), std::nullopt, m_url});
        m_content->setCurrentWidget(m_web);
        return;
    }
}

bool DocumentReaderPane::handleFileLink(const QUrl& link)
{
    // A document opens here; without a host to open it, nothing happens.
    const auto open = [this](const QUrl& url) {
        if (m_actions.onOpenDocument)
            m_actions.onOpenDocument(url);
    };
    // Passes the current document's path along with the link and leaves the choice between the two
    // callbacks, opening or revealing, to the helper; its answer goes back to the web view's link
    // callback.
    return DocumentFileLink::handle(link, m_url.toLocalFile(), {open, m_actions.reveal});
}

} // namespace orlo
