/*
 * Stacks a title, a dimmed notice and a button in a centred column, and runs the caller's callback
 * when the button is clicked. The view keeps no link to the panel itself, so the move is up to
 * whoever passed the callback in.
 */
#include "Orlo/UI/Panes/ShownElsewhereView.h"

#include "Orlo/UI/Chrome/PaletteTone.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

ShownElsewhereView::ShownElsewhereView(const QString& panelTitle, std::function<void()> bringHere, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shownElsewhere"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    // This stretch and the one after the button share the spare height, which keeps the group
    // centred vertically.
    column->addStretch(1);
    auto* title = new QLabel(panelTitle, this);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* notice = new QLabel(tr("Shown in another window"), this);
    PaletteTone::followText(notice, QPalette::WindowText, 0.6);
    column->addWidget(notice, 0, Qt::AlignHCenter);
    m_bring = new QPushButton(tr("Bring here"), this);
    m_bring->setObjectName(QStringLiteral("bringHere"));
    column->addWidget(m_bring, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_bring, &QPushButton::clicked, this, [bringHere = std::move(bringHere)] {
        // Calling an empty std::function throws, so a view made without a callback ignores the
        // click.
        if (bringHere)
            bringHere();
    });
}

void ShownElsewhereView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

} // namespace orlo
