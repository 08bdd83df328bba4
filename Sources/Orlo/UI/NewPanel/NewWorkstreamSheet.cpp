/*
 * Builds a small window-modal dialog that asks for a workstream name and hands it to a callback.
 * The constructor takes its wording from WorkstreamCreation::sheetCopy and lays out heading,
 * bullet notes, field and buttons. Typing only switches the create button on or off; Return and
 * the button both end in commit, which calls the callback once and then accepts. Cancel goes
 * straight to reject, so the callback never runs.
 */
#include "Orlo/UI/NewPanel/NewWorkstreamSheet.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Workspace/WorkstreamCreation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Plain text is forced because QLabel otherwise guesses the format, and a project name containing
// markup would be rendered instead of shown.
QLabel* label(const QString& content, QWidget* parent, qreal points, bool secondary, QFont::Weight weight = QFont::Normal)
{
    auto* made = new QLabel(content, parent);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    QFont font = made->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    made->setFont(font);
    if (secondary)
        PaletteTone::follow(made, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::secondary(p); });
    return made;
}

} // namespace

NewWorkstreamSheet::NewWorkstreamSheet(const QString& parentName, bool fromAddFolder,
                                       std::function<void(const QString&)> onCreate, QWidget* parent)
    : QDialog(parent)
    , m_onCreate(std::move(onCreate))
{
    const WorkstreamCreation::SheetCopy copy = WorkstreamCreation::sheetCopy(parentName, fromAddFolder);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(copy.title);
    // With margins of 20 on both sides, 340 pixels remain for the wrapped labels.
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(label(copy.title, this, 13, false, QFont::DemiBold));
    heading->addWidget(label(copy.lead, this, 11.5, true));
    column->addLayout(heading);

    auto* bullets = new QVBoxLayout;
    bullets->setSpacing(6);
    for (const QString& note : copy.notes) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        // The bullet stays at the top and takes no extra width, so a note that wraps keeps its
        // later lines beside the bullet, not under it.
        row->addWidget(label(QStringLiteral("\u2022"), this, 10, true), 0, Qt::AlignTop);
        row->addWidget(label(note, this, 10, true), 1);
        bullets->addLayout(row);
    }
    column->addLayout(bullets);

    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Workstream name"));
    column->addWidget(m_name);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_create = new QPushButton(QStringLiteral("Create Workstream"), this);
    m_create->setDefault(true);
    // The field starts empty and sends no textChanged for that, so the button has to start
    // disabled here.
    m_create->setEnabled(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    column->addLayout(buttons);

    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& name) {
        m_create->setEnabled(!text::trimmedWhitespaceAndNewlines(name).isEmpty());
    });
    connect(m_name, &QLineEdit::returnPressed, this, &NewWorkstreamSheet::commit);
    connect(m_create, &QPushButton::clicked, this, &NewWorkstreamSheet::commit);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void NewWorkstreamSheet::commit()
{
    const QString name = m_name->text();
    // Return reaches both the field and the default button: one creation.
    if (m_committed || text::trimmedWhitespaceAndNewlines(name).isEmpty())
        return;
    // Set before the callback, so that a second commit arriving while it runs returns at the check
    // above.
    m_committed = true;
    if (m_onCreate)
        m_onCreate(name);
    accept();
}

} // namespace orlo
