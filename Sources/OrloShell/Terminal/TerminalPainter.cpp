#include "OrloShell/Terminal/TerminalPainter.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orlo {

namespace {

QColor fromRgb16(const TerminalRgb16& c)
{
    return QColor(QRgba64::fromRgba64(c.red, c.green, c.blue, 0xffff));
}

} // namespace

TerminalPainter::TerminalPainter()
    : defaultBackground(30, 30, 30), defaultForeground(222, 222, 227), cursorColor(153, 191, 255), selectionBackground(64, 82, 115)
{
    // xterm's 256-colour palette; 0..15 come from the theme.
    for (int i = 0; i < 16; ++i)
        m_palette[size_t(i)] = QColor::fromRgb(i & 1 ? 205 : 0, i & 2 ? 205 : 0, i & 4 ? 205 : 0);
    static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        m_palette[size_t(16 + i)] = QColor(levels[i / 36], levels[(i / 6) % 6], levels[i % 6]);
    for (int i = 0; i < 24; ++i)
        m_palette[size_t(232 + i)] = QColor(8 + i * 10, 8 + i * 10, 8 + i * 10);
}

void TerminalPainter::setFont(const QFont& font)
{
    m_font = font;
    m_font.setKerning(false);
    m_font.setStyleStrategy(QFont::PreferAntialias);
    m_fonts[0] = m_font;
    m_fonts[1] = m_font;
    m_fonts[1].setBold(true);
    m_fonts[2] = m_font;
    m_fonts[2].setItalic(true);
    m_fonts[3] = m_fonts[1];
    m_fonts[3].setItalic(true);
    updateMetrics();
}

void TerminalPainter::setLineSpacing(double spacing)
{
    m_lineSpacing = spacing;
    updateMetrics();
}

void TerminalPainter::updateMetrics()
{
    const QFontMetricsF metrics(m_font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    m_cellWidth = std::max(1, int(std::ceil(advance)));
    // Runs of text are drawn in one go: stretch the font's advance to whole
    // cells so long runs stay on the grid.
    for (QFont& font : m_fonts)
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_cellWidth - advance);
    m_cellHeight = std::max(1, int(std::ceil(metrics.height() * m_lineSpacing)));
    m_ascent = int(std::round(metrics.ascent() + (m_cellHeight - metrics.height()) / 2));
}

void TerminalPainter::installAnsiColors(const std::array<TerminalRgb16, 16>& colors)
{
    m_ansi16 = colors;
    for (size_t i = 0; i < 16; ++i)
        m_palette[i] = fromRgb16(colors[i]);
}

QColor TerminalPainter::resolve(uint32_t color, bool foreground) const
{
    if (TerminalColor::isDefault(color))
        return foreground ? defaultForeground : defaultBackground;
    if (TerminalColor::isIndexed(color))
        return m_palette[TerminalColor::index(color)];
    return QColor((color >> 16) & 0xff, (color >> 8) & 0xff, color & 0xff);
}

void TerminalPainter::paint(QPainter& painter, const QRect& area, const TerminalEmulator& term, const TerminalPaintState& state) const
{
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, defaultBackground);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const int rows = term.rows();
    const int columns = term.columns();
    const long long top = state.topLine;
    const long long screenTop = term.screenTopLine();
    const auto selection = term.selectionBounds();
    const bool reverseScreen = term.reverseVideo();
    const int firstRow = std::max(0, (area.top() - m_padding) / m_cellHeight);
    const int lastRow = std::min(rows - 1, (area.bottom() - m_padding) / m_cellHeight);

    TerminalRow scratch;
    QString run;
    for (int r = firstRow; r <= lastRow; ++r) {
        const long long id = top + r;
        const TerminalRow* row;
        if (id >= screenTop) {
            row = &term.screenRow(int(id - screenTop));
        } else {
            scratch = term.line(id);
            row = &scratch;
        }
        const int y = m_padding + r * m_cellHeight;
        const int count = std::min(columns, int(row->cells.size()));

        auto selected = [&](int column) {
            if (!selection)
                return false;
            const TerminalPosition p{id, column};
            return !(p < selection->first) && p < selection->second;
        };
        auto colors = [&](const TerminalCell& cell, int column, QColor& fg, QColor& bg, bool& defaultBg) {
            bool inverse = ((cell.attrs & TerminalAttr::reverse) != 0) != reverseScreen;
            uint32_t f = cell.fg;
            uint32_t b = cell.bg;
            if (inverse) {
                fg = TerminalColor::isDefault(b) ? defaultBackground : resolve(b, false);
                bg = TerminalColor::isDefault(f) ? defaultForeground : resolve(f, true);
                fg.setAlpha(255);
                defaultBg = false;
            } else {
                fg = resolve(f, true);
                bg = resolve(b, false);
                defaultBg = TerminalColor::isDefault(b);
            }
            if (selected(column)) {
                bg = selectionBackground;
                defaultBg = false;
            }
        };

        // Backgrounds, in runs.
        int c = 0;
        while (c < count) {
            QColor fg, bg;
            bool defaultBg = true;
            colors(row->cells[size_t(c)], c, fg, bg, defaultBg);
            int end = c + 1;
            while (end < count) {
                QColor fg2, bg2;
                bool default2 = true;
                colors(row->cells[size_t(end)], end, fg2, bg2, default2);
                if (default2 != defaultBg || bg2 != bg)
                    break;
                ++end;
            }
            if (!defaultBg)
                painter.fillRect(QRect(m_padding + c * m_cellWidth, y, (end - c) * m_cellWidth, m_cellHeight), bg);
            c = end;
        }

        // Text, in runs of one style; characters outside ASCII are placed one by
        // one on their own cells so fallback fonts cannot shift the grid.
        c = 0;
        while (c < count) {
            const TerminalCell& first = row->cells[size_t(c)];
            int end = c;
            run.clear();
            while (end < count) {
                const TerminalCell& cell = row->cells[size_t(end)];
                if (!cell.sameStyle(first) && !(cell.attrs & TerminalAttr::wideContinuation))
                    break;
                if (selected(end) != selected(c))
                    break;
                ++end;
            }
            QColor fg, bg;
            bool defaultBg = true;
            colors(first, c, fg, bg, defaultBg);
            const int fontIndex = ((first.attrs & TerminalAttr::bold) ? 1 : 0) + ((first.attrs & TerminalAttr::italic) ? 2 : 0);
            painter.setFont(m_fonts[size_t(fontIndex)]);
            painter.setPen(fg);
            int runStart = c;
            auto flushAscii = [&](int upTo) {
                if (!run.isEmpty()) {
                    painter.drawText(QPoint(m_padding + runStart * m_cellWidth, y + m_ascent), run);
                    run.clear();
                }
                runStart = upTo;
            };
            for (int i = c; i < end; ++i) {
                const TerminalCell& cell = row->cells[size_t(i)];
                if (cell.attrs & TerminalAttr::wideContinuation) {
                    flushAscii(i + 1);
                    continue;
                }
                const char32_t ch = cell.ch;
                if (ch > U' ' && ch < 0x7f && row->combining.empty()) {
                    if (run.isEmpty())
                        runStart = i;
                    run.append(QChar(char16_t(ch)));
                    continue;
                }
                flushAscii(i + 1);
                if (ch == 0 || ch == U' ')
                    continue;
                QString glyph = QString::fromUcs4(&ch, 1);
                if (const auto* marks = row->combiningAt(i))
                    glyph += QString::fromUcs4(marks->data(), qsizetype(marks->size()));
                painter.drawText(QPoint(m_padding + i * m_cellWidth, y + m_ascent), glyph);
            }
            flushAscii(end);

            if (first.attrs & (TerminalAttr::anyUnderline | TerminalAttr::strike)) {
                const int x0 = m_padding + c * m_cellWidth;
                const int x1 = m_padding + end * m_cellWidth;
                if (first.attrs & TerminalAttr::anyUnderline)
                    painter.drawLine(x0, y + m_ascent + 2, x1 - 1, y + m_ascent + 2);
                if (first.attrs & TerminalAttr::doubleUnderline)
                    painter.drawLine(x0, y + m_ascent + 4, x1 - 1, y + m_ascent + 4);
                if (first.attrs & TerminalAttr::strike)
                    painter.drawLine(x0, y + m_cellHeight / 2, x1 - 1, y + m_cellHeight / 2);
            }
            c = end;
        }

        if (state.hoverLink && state.hoverLink->line == id) {
            painter.setPen(defaultForeground);
            const int x0 = m_padding + state.hoverLink->startColumn * m_cellWidth;
            const int x1 = m_padding + state.hoverLink->endColumn * m_cellWidth;
            painter.drawLine(x0, y + m_ascent + 2, x1 - 1, y + m_ascent + 2);
        }
    }

    // The cursor, when its line is in view.
    const long long cursorLine = screenTop + term.cursorRow();
    if (term.cursorVisible() && cursorLine >= top && cursorLine < top + rows) {
        const int x = m_padding + term.cursorColumn() * m_cellWidth;
        const int y = m_padding + int(cursorLine - top) * m_cellHeight;
        const QRect cell(x, y, m_cellWidth, m_cellHeight);
        if (!state.preedit.isEmpty()) {
            painter.setPen(defaultForeground);
            painter.setFont(m_font);
            const int width = QFontMetrics(m_font).horizontalAdvance(state.preedit);
            painter.fillRect(QRect(x, y, width, m_cellHeight), defaultBackground);
            painter.drawText(QPoint(x, y + m_ascent), state.preedit);
            painter.drawLine(x, y + m_ascent + 2, x + width, y + m_ascent + 2);
        } else if (!state.focused) {
            painter.setPen(cursorColor);
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        } else {
            switch (term.cursorShape()) {
            case TerminalCursorShape::bar:
                painter.fillRect(QRect(x, y, 2, m_cellHeight), cursorColor);
                break;
            case TerminalCursorShape::underline:
                painter.fillRect(QRect(x, y + m_cellHeight - 2, m_cellWidth, 2), cursorColor);
                break;
            case TerminalCursorShape::block: {
                painter.fillRect(cell, cursorColor);
                const TerminalCell& under = term.screenRow(term.cursorRow()).cells[size_t(std::min(term.cursorColumn(), term.columns() - 1))];
                if (under.ch > U' ') {
                    QColor text = defaultBackground;
                    text.setAlpha(255);
                    painter.setPen(text);
                    painter.setFont(m_font);
                    painter.drawText(QPoint(x, y + m_ascent), QString::fromUcs4(&under.ch, 1));
                }
                break;
            }
            }
        }
    }
}

} // namespace orlo
