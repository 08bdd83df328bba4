/*
 * Builds a window-modal form around a name field and an optional grid of icon tiles, and hands the
 * result to a callback. A tile click only stores its symbol in m_icon and restyles the grid;
 * commit() later reads the field and m_icon together. Save is enabled or disabled as the text
 * changes, but commit() is public and can run without the button, so it checks the name again.
 */
#include "Orlo/UI/Sidebar/RenameSheet.h"
#include "Orlo/UI/Sidebar/SheetLayout.h"

#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Save is enabled unless the name is blank of spaces and tabs; committing
// trims line breaks too.
bool blankOfSpacesAndTabs(const QString& text)
{
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    // An empty text skips the loop and counts as blank, so Save starts disabled when the sheet
    // opens without a name.
    return true;
}

QIcon symbolIcon(const QString& symbol, const QColor& colour)
{
    QPixmap pixmap(36, 36);
    // At a ratio of 2 the 36-pixel pixmap is an 18 by 18 logical canvas, matching the rectangle
    // painted below and the tiles' icon size. The ratio has to be set before the painter opens, as
    // the painter takes its scale from it.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolImage::paint(painter, symbol, QRectF(0, 0, 18, 18), colour);
    return QIcon(pixmap);
}

} // namespace

RenameSheet::RenameSheet(const QString& title, const QStringList& iconOptions, const QString& name,
                         const std::optional<QString>& icon, Commit onCommit, QWidget* parent)
    : QDialog(parent), m_icon(icon), m_onCommit(std::move(onCommit))
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    column->addWidget(SheetLayout::heading(title, this));

    m_name = new QLineEdit(name, this);
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setFixedWidth(260);
    column->addWidget(m_name);

    // With no icons offered m_icon keeps the value passed in, and commit() hands it back
    // unchanged.
    if (!iconOptions.isEmpty()) {
        auto* section = new QVBoxLayout;
        section->setSpacing(6);
        auto* label = new QLabel(QStringLiteral("Icon"), this);
        label->setForegroundRole(QPalette::PlaceholderText);
        section->addWidget(label);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(6);
        for (int i = 0; i < iconOptions.size(); ++i) {
            const QString symbol = iconOptions.at(i);
            auto* tile = new QToolButton(this);
            tile->setAutoRaise(true);
            tile->setFixedSize(30, 30);
            tile->setIconSize(QSize(18, 18));
            tile->setIcon(symbolIcon(symbol, palette().color(QPalette::WindowText)));
            tile->setToolTip(symbol);
            connect(tile, &QToolButton::clicked, this, [this, symbol] {
                m_icon = symbol;
                showIcon();
            });
            // Eight tiles to a row: index 10 lands in row 1, column 2.
            grid->addWidget(tile, i / 8, i % 8);
            m_tiles.insert(symbol, tile);
        }
        section->addLayout(grid);
        column->addLayout(section);
        showIcon();
    }

    const SheetLayout::Buttons buttons = SheetLayout::addCancelRow(this, column, QStringLiteral("Save"));
    m_cancel = buttons.cancel;
    m_save = buttons.confirm;
    connect(m_save, &QPushButton::clicked, this, &RenameSheet::commit);
    const auto refresh = [this] { m_save->setEnabled(!blankOfSpacesAndTabs(m_name->text())); };
    connect(m_name, &QLineEdit::textChanged, this, refresh);
    // textChanged reports only later edits, so the initial name is checked once here.
    refresh();
}

void RenameSheet::commit()
{
    const QString trimmed = m_name->text().trimmed();
    if (trimmed.isEmpty() || m_committed)
        return;
    // Set before the callback runs, so a commit() called again from inside it returns early.
    m_committed = true;
    if (m_onCommit)
        m_onCommit(trimmed, m_icon);
    accept();
}

void RenameSheet::showIcon()
{
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
        // An icon that is not among those offered matches no tile: nothing is highlighted, yet it
        // stays in m_icon until a tile is clicked.
        const bool chosen = m_icon && *m_icon == it.key();
        it.value()->setStyleSheet(chosen ? QStringLiteral("background: rgba(10, 132, 255, 0.28); border-radius: 6px;")
                                         : QString());
        it.value()->setProperty("chosen", chosen);
    }
}

} // namespace orlo
