/*
 * Provides a plain titled page with a close button, and fills the gaps of a PageFactory with
 * makers of such pages. A maker already set is kept, so after completed() each of the six kinds of
 * page handled here can be made without testing for an empty function.
 */
#include "Orlo/UI/Panes/PageFactory.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

PlaceholderPage::PlaceholderPage(const QString& title, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("pageTitle"));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    header->addWidget(label, 1);
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closePage"));
    // The callback is copied into the connection and may be empty, in which case the button does
    // nothing.
    connect(close, &QPushButton::clicked, this, [onClose] {
        if (onClose)
            onClose();
    });
    header->addWidget(close);
    layout->addLayout(header);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("pageError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #d9534f;"));
    // Hidden until showError gets a text that is not empty; an empty text hides it again.
    m_error->hide();
    layout->addWidget(m_error);
    layout->addStretch(1);
}

void PlaceholderPage::showError(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QString PlaceholderPage::errorText() const { return m_error->isVisible() ? m_error->text() : QString(); }

// Works on a copy and leaves this factory unchanged. The default makers create pages without a
// parent, so the caller must take ownership of them.
PageFactory PageFactory::completed() const
{
    PageFactory result = *this;
    const QString dash = QStringLiteral(" — ");
    // The lambdas outlive this call, so they hold dash by value.
    if (!result.transcript)
        result.transcript = [dash](const TranscriptPageArgs& a) {
            return new PlaceholderPage(QStringLiteral("Transcript") + dash + a.row.title, a.onClose);
        };
    if (!result.document)
        result.document = [dash](const DocumentPageArgs& a) {
            // The title uses the last part of the path: /docs/plan.md gives "Document — plan.md".
            auto* page = new PlaceholderPage(QStringLiteral("Document") + dash + QFileInfo(a.url.path()).fileName(), a.onClose);
            // The way back is offered just when the caller supplied one.
            if (a.onBackToPanels) {
                auto* back = new QPushButton(QObject::tr("Back to panels"), page);
                back->setObjectName(QStringLiteral("backToPanels"));
                back->setFlat(true);
                QObject::connect(back, &QPushButton::clicked, page, a.onBackToPanels);
                // The cast relies on PlaceholderPage's constructor installing a QVBoxLayout. Index
                // 0 is the header and 1 the error label, so inserting at 1 puts the button between
                // them.
                static_cast<QVBoxLayout*>(page->layout())->insertWidget(1, back, 0, Qt::AlignLeft);
            }
            return page;
        };
    if (!result.review)
        result.review = [dash](const ReviewPageArgs& a) {
            return new PlaceholderPage(QStringLiteral("Review") + dash + a.target.branch, a.onClose);
        };
    if (!result.agentReview)
        result.agentReview = [dash](const AgentReviewPageArgs& a) {
            return new PlaceholderPage(QStringLiteral("Agent review") + dash + a.target.branch, a.onClose);
        };
    if (!result.config)
        result.config = [](const ConfigPageArgs& a) { return new PlaceholderPage(QStringLiteral("Project config"), a.onClose); };
    if (!result.changes)
        result.changes = [](const ChangesPageArgs& a) { return new PlaceholderPage(QStringLiteral("Project changes"), a.onClose); };
    return result;
}

} // namespace orlo
