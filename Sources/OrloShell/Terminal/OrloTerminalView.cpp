#include "OrloShell/Terminal/OrloTerminalView.h"

#include "OrloShell/Terminal/ComposerDraft.h"
#include "OrloShell/Terminal/TerminalContextMenu.h"
#include "OrloShell/Terminal/TerminalKeymap.h"
#include "OrloShell/Terminal/TerminalLinkOpener.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace orlo {

namespace {

QPointer<OrloTerminalView>& claimantRef()
{
    static QPointer<OrloTerminalView> view;
    return view;
}

std::optional<QDateTime>& claimEndsRef()
{
    static std::optional<QDateTime> ends;
    return ends;
}

Clock& clockRef()
{
    static Clock clock;
    return clock;
}

QDateTime now()
{
    return clockRef().now();
}

QColor fromRgb16(const TerminalRgb16& c)
{
    return QColor(QRgba64::fromRgba64(c.red, c.green, c.blue, 0xffff));
}

} // namespace

OrloTerminalView::OrloTerminalView(int scrollbackLines, QWidget* parent)
    : QAbstractScrollArea(parent), m_session(new TerminalSession(24, 80, scrollbackLines, this))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);

    // xterm's 256-colour palette; 0..15 come from the theme.
    for (int i = 0; i < 16; ++i)
        m_palette[size_t(i)] = QColor::fromRgb(i & 1 ? 205 : 0, i & 2 ? 205 : 0, i & 4 ? 205 : 0);
    static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        m_palette[size_t(16 + i)] = QColor(levels[i / 36], levels[(i / 6) % 6], levels[i % 6]);
    for (int i = 0; i < 24; ++i)
        m_palette[size_t(232 + i)] = QColor(8 + i * 10, 8 + i * 10, 8 + i * 10);

    m_session->outputHandler = [this](const char* data, size_t size, bool userInput) {
        const QByteArray bytes(data, qsizetype(size));
        if (userInput)
            sendUserInput(bytes);
        else
            forwardTerminalResponse(bytes);
    };
    connect(m_session, &TerminalSession::screenChanged, this, &OrloTerminalView::onScreenChanged);
    connect(m_session, &TerminalSession::selectionChanged, this, &OrloTerminalView::selectionDidChange);

    setTerminalFont(QFont(QStringLiteral("monospace"), 13));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_followOutput = value >= verticalScrollBar()->maximum();
        viewport()->update();
    });
}

OrloTerminalView::~OrloTerminalView()
{
    m_session->outputHandler = nullptr;
}

// ---------------------------------------------------------------- hooks

void OrloTerminalView::sendUserInput(const QByteArray& bytes)
{
    m_session->writeToProcess(bytes);
    if (!m_forwardingTerminalResponse && onUserInput)
        onUserInput(ComposerDraft::endsDraft(bytes));
}

void OrloTerminalView::forwardTerminalResponse(const QByteArray& bytes)
{
    m_forwardingTerminalResponse = true;
    sendUserInput(bytes);
    m_forwardingTerminalResponse = false;
}

void OrloTerminalView::requestOpenLink(const QString& link)
{
    if (onOpenLink) {
        onOpenLink(link);
        return;
    }
    TerminalLinkOpener::openWithDesktop(link);
}

void OrloTerminalView::selectionDidChange()
{
    viewport()->update();
    if (onSelectionChanged)
        onSelectionChanged(emulator().hasSelection());
}

void OrloTerminalView::sendTypedText(const QString& text)
{
    emulator().sendText(text);
}

void OrloTerminalView::sendTypedBytes(const QByteArray& bytes)
{
    sendUserInput(bytes);
}

void OrloTerminalView::copy()
{
    const QString text = emulator().selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void OrloTerminalView::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    scrollToBottom();
    emulator().paste(text);
}

// ---------------------------------------------------------------- keyboard claim

OrloTerminalView* OrloTerminalView::claimant()
{
    return claimantRef().data();
}

std::optional<QDateTime> OrloTerminalView::claimEnds()
{
    return claimEndsRef();
}

void OrloTerminalView::clearClaim()
{
    claimantRef() = nullptr;
    claimEndsRef().reset();
}

void OrloTerminalView::setClock(Clock clock)
{
    clockRef() = std::move(clock);
}

bool OrloTerminalView::inWindow() const
{
    return parentWidget() != nullptr || isVisible();
}

bool OrloTerminalView::isFirstResponder() const
{
    return window()->focusWidget() == this;
}

void OrloTerminalView::makeFirstResponder()
{
    setFocus(Qt::OtherFocusReason);
}

void OrloTerminalView::requestKeyboardFocus()
{
    claimantRef() = this;
    if (inWindow()) {
        claimEndsRef() = now().addMSecs(qint64(claimWindowSeconds * 1000));
        makeFirstResponder();
    } else {
        claimEndsRef().reset();
    }
    QPointer<OrloTerminalView> self(this);
    for (int delay : {0, 117, 315}) {
        QTimer::singleShot(delay, this, [self] {
            if (self)
                self->reassertClaim();
        });
    }
}

void OrloTerminalView::reassertClaim()
{
    if (claimantRef() != this || !inWindow())
        return;
    const QDateTime ends = claimEndsRef().value_or(now().addMSecs(qint64(claimWindowSeconds * 1000)));
    claimEndsRef() = ends;
    if (now() < ends && !isFirstResponder())
        makeFirstResponder();
}

// ---------------------------------------------------------------- styling

void OrloTerminalView::setTerminalFont(const QFont& font)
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
    updateGrid();
}

void OrloTerminalView::setLineSpacing(double spacing)
{
    m_lineSpacing = spacing;
    updateGrid();
}

void OrloTerminalView::setDefaultBackground(const QColor& color)
{
    m_defaultBackground = color;
    QColor opaque = color;
    opaque.setAlpha(255);
    emulator().setDefaultColors(m_defaultForeground, opaque);
    viewport()->update();
}

void OrloTerminalView::setDefaultForeground(const QColor& color)
{
    m_defaultForeground = color;
    QColor opaque = m_defaultBackground;
    opaque.setAlpha(255);
    emulator().setDefaultColors(color, opaque);
    viewport()->update();
}

void OrloTerminalView::setCursorColor(const QColor& color)
{
    m_cursorColor = color;
    viewport()->update();
}

void OrloTerminalView::setSelectionBackground(const QColor& color)
{
    m_selectionBackground = color;
    viewport()->update();
}

void OrloTerminalView::installAnsiColors(const std::array<TerminalRgb16, 16>& colors)
{
    m_ansi16 = colors;
    for (size_t i = 0; i < 16; ++i)
        m_palette[i] = fromRgb16(colors[i]);
    viewport()->update();
}

void OrloTerminalView::updateGrid()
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
    const QSize area = viewport()->size();
    const int columns = std::max(2, (area.width() - 2 * m_padding) / m_cellWidth);
    const int rows = std::max(1, (area.height() - 2 * m_padding) / m_cellHeight);
    m_session->resize(rows, columns);
    updateScrollBar();
    viewport()->update();
}

QSize OrloTerminalView::sizeHint() const
{
    return {80 * m_cellWidth + 2 * m_padding, 24 * m_cellHeight + 2 * m_padding};
}

// ---------------------------------------------------------------- geometry

long long OrloTerminalView::topLine() const
{
    return emulator().firstLine() + verticalScrollBar()->value();
}

void OrloTerminalView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int count = emulator().scrollbackCount();
    const bool follow = m_followOutput;
    QSignalBlocker block(bar);
    bar->setRange(0, count);
    bar->setPageStep(emulator().rows());
    bar->setSingleStep(1);
    if (follow)
        bar->setValue(count);
}

void OrloTerminalView::scrollToBottom()
{
    m_followOutput = true;
    updateScrollBar();
    viewport()->update();
}

void OrloTerminalView::scrollContentsBy(int, int)
{
    viewport()->update();
}

TerminalPosition OrloTerminalView::positionAt(const QPoint& point) const
{
    const int column = std::clamp((point.x() - m_padding) / m_cellWidth, 0, emulator().columns() - 1);
    const int row = std::clamp((point.y() - m_padding) / m_cellHeight, 0, emulator().rows() - 1);
    return {topLine() + row, column};
}

void OrloTerminalView::onScreenChanged()
{
    updateScrollBar();
    viewport()->update();
}

void OrloTerminalView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateGrid();
}

// ---------------------------------------------------------------- painting

QColor OrloTerminalView::resolve(uint32_t color, bool foreground) const
{
    if (TerminalColor::isDefault(color))
        return foreground ? m_defaultForeground : m_defaultBackground;
    if (TerminalColor::isIndexed(color))
        return m_palette[TerminalColor::index(color)];
    return QColor((color >> 16) & 0xff, (color >> 8) & 0xff, color & 0xff);
}

void OrloTerminalView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    paintScreen(painter, event->rect());
}

void OrloTerminalView::paintScreen(QPainter& painter, const QRect& area)
{
    const TerminalEmulator& term = emulator();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, m_defaultBackground);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const int rows = term.rows();
    const int columns = term.columns();
    const long long top = topLine();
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
                fg = TerminalColor::isDefault(b) ? m_defaultBackground : resolve(b, false);
                bg = TerminalColor::isDefault(f) ? m_defaultForeground : resolve(f, true);
                fg.setAlpha(255);
                defaultBg = false;
            } else {
                fg = resolve(f, true);
                bg = resolve(b, false);
                defaultBg = TerminalColor::isDefault(b);
            }
            if (selected(column)) {
                bg = m_selectionBackground;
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

        if (m_hoverLink && m_hoverLink->line == id) {
            painter.setPen(m_defaultForeground);
            const int x0 = m_padding + m_hoverLink->startColumn * m_cellWidth;
            const int x1 = m_padding + m_hoverLink->endColumn * m_cellWidth;
            painter.drawLine(x0, y + m_ascent + 2, x1 - 1, y + m_ascent + 2);
        }
    }

    // The cursor, when its line is in view.
    const long long cursorLine = screenTop + term.cursorRow();
    if (term.cursorVisible() && cursorLine >= top && cursorLine < top + rows) {
        const int x = m_padding + term.cursorColumn() * m_cellWidth;
        const int y = m_padding + int(cursorLine - top) * m_cellHeight;
        const QRect cell(x, y, m_cellWidth, m_cellHeight);
        if (!m_preedit.isEmpty()) {
            painter.setPen(m_defaultForeground);
            painter.setFont(m_font);
            const int width = QFontMetrics(m_font).horizontalAdvance(m_preedit);
            painter.fillRect(QRect(x, y, width, m_cellHeight), m_defaultBackground);
            painter.drawText(QPoint(x, y + m_ascent), m_preedit);
            painter.drawLine(x, y + m_ascent + 2, x + width, y + m_ascent + 2);
        } else if (!hasFocus()) {
            painter.setPen(m_cursorColor);
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        } else {
            switch (term.cursorShape()) {
            case TerminalCursorShape::bar:
                painter.fillRect(QRect(x, y, 2, m_cellHeight), m_cursorColor);
                break;
            case TerminalCursorShape::underline:
                painter.fillRect(QRect(x, y + m_cellHeight - 2, m_cellWidth, 2), m_cursorColor);
                break;
            case TerminalCursorShape::block: {
                painter.fillRect(cell, m_cursorColor);
                const TerminalCell& under = term.screenRow(term.cursorRow()).cells[size_t(std::min(term.cursorColumn(), term.columns() - 1))];
                if (under.ch > U' ') {
                    QColor text = m_defaultBackground;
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

// ---------------------------------------------------------------- keyboard

bool OrloTerminalView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool ctrlShift = (mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier);
        const bool super = mods & Qt::MetaModifier;
        const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Plain keys, Ctrl+key and Alt+key belong to the program; Ctrl+Shift and
        // Super chords are the application's shortcuts (Super+Return excepted).
        if ((!ctrlShift && !super) || (returnKey && TerminalKeymap::override(key->key(), mods, false))) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ParentAboutToChange) {
        if (inWindow() && isFirstResponder())
            m_lostFocusToRemovalAt = now();
    }
    if (event->type() == QEvent::ParentChange) {
        const bool result = QAbstractScrollArea::event(event);
        if (!parentWidget() && !isVisible())
            return result;
        if (claimantRef() == this) {
            reassertClaim();
            if (m_lostFocusToRemovalAt && m_lostFocusToRemovalAt->msecsTo(now()) < qint64(refocusAfterRemovalSeconds * 1000)
                && !isFirstResponder())
                makeFirstResponder();
        }
        m_lostFocusToRemovalAt.reset();
        return result;
    }
    return QAbstractScrollArea::event(event);
}

bool OrloTerminalView::focusNextPrevChild(bool)
{
    return false; // Tab and Shift+Tab go to the program
}

void OrloTerminalView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool kittyActive = emulator().kittyKeyboardFlags() != 0;
    if (const auto bytes = TerminalKeymap::override(event->key(), mods & ~Qt::KeypadModifier, kittyActive)) {
        scrollToBottom();
        sendUserInput(*bytes);
        event->accept();
        return;
    }
    const bool ctrlShift = (mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier);
    if (ctrlShift && event->key() == Qt::Key_C) {
        copy();
        return;
    }
    if ((ctrlShift && event->key() == Qt::Key_V) || (mods == Qt::ShiftModifier && event->key() == Qt::Key_Insert)) {
        paste();
        return;
    }
    if ((mods & Qt::ShiftModifier) && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) && !emulator().altScreen()) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + (event->key() == Qt::Key_PageUp ? -1 : 1) * bar->pageStep());
        return;
    }
    if (mods & Qt::MetaModifier) {
        event->ignore(); // Super chords belong to the desktop and the application
        return;
    }
    if (emulator().sendKey(event->key(), mods, event->text())) {
        scrollToBottom();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void OrloTerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty()) {
        scrollToBottom();
        emulator().sendText(event->commitString());
    }
    m_preedit = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant OrloTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const TerminalEmulator& term = emulator();
    const QRect cursor(m_padding + term.cursorColumn() * m_cellWidth,
                       m_padding + int(term.screenTopLine() + term.cursorRow() - topLine()) * m_cellHeight, m_cellWidth, m_cellHeight);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
        return cursor;
    case Qt::ImFont:
        return m_font;
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
        return QString();
    case Qt::ImHints:
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void OrloTerminalView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    emulator().focusIn();
    viewport()->update();
}

void OrloTerminalView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    emulator().focusOut();
    viewport()->update();
}

// ---------------------------------------------------------------- mouse

bool OrloTerminalView::viewportEvent(QEvent* event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

bool OrloTerminalView::mouseReporting(const QMouseEvent* event) const
{
    return emulator().mouseMode() != TerminalMouseMode::none && !(event->modifiers() & Qt::ShiftModifier);
}

namespace {

int buttonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
    }
}

} // namespace

void OrloTerminalView::mousePressEvent(QMouseEvent* event)
{
    if (onMouseDown)
        onMouseDown();
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    const TerminalPosition position = positionAt(point);

    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        if (const auto link = emulator().linkAt(position)) {
            requestOpenLink(link->text);
            return;
        }
    }
    if (mouseReporting(event) && event->button() != Qt::RightButton) {
        const int button = buttonNumber(event->button());
        if (button) {
            m_mouseButtonDown = button;
            emulator().sendMouseButton(button, true, int(position.line - emulator().screenTopLine()), position.column, event->modifiers());
        }
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty())
            emulator().paste(text);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;

    const qint64 time = QDateTime::currentMSecsSinceEpoch();
    m_clickCount = (time - m_lastClickTime < QApplication::doubleClickInterval()) ? m_clickCount % 3 + 1 : 1;
    m_lastClickTime = time;
    m_selectionMode = m_clickCount == 3 ? TerminalSelectionMode::line
        : m_clickCount == 2             ? TerminalSelectionMode::word
                                        : TerminalSelectionMode::character;
    m_selectionAnchor = position;
    m_selecting = true;
    if (m_selectionMode == TerminalSelectionMode::character)
        emulator().clearSelection();
    else
        emulator().setSelection(position, position, m_selectionMode);
}

void OrloTerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void OrloTerminalView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    updateHoverLink(point, event->modifiers());
    const TerminalPosition position = positionAt(point);
    if (m_mouseButtonDown || (mouseReporting(event) && emulator().mouseMode() == TerminalMouseMode::move)) {
        emulator().sendMouseMove(int(position.line - emulator().screenTopLine()), position.column, event->modifiers());
        return;
    }
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        if (position != m_selectionAnchor || m_selectionMode != TerminalSelectionMode::character)
            emulator().setSelection(m_selectionAnchor, position, m_selectionMode);
        // Dragging past the edges scrolls.
        if (point.y() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
        else if (point.y() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    }
}

void OrloTerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_mouseButtonDown) {
        const TerminalPosition position = positionAt(event->position().toPoint());
        emulator().sendMouseButton(m_mouseButtonDown, false, int(position.line - emulator().screenTopLine()), position.column,
                                   event->modifiers());
        m_mouseButtonDown = 0;
        return;
    }
    if (m_selecting) {
        m_selecting = false;
        if (emulator().hasSelection() && QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(emulator().selectedText(), QClipboard::Selection);
    }
}

void OrloTerminalView::updateHoverLink(const QPoint& point, Qt::KeyboardModifiers modifiers)
{
    std::optional<TerminalLink> link;
    if (modifiers & Qt::ControlModifier)
        link = emulator().linkAt(positionAt(point));
    if (link != m_hoverLink) {
        m_hoverLink = link;
        viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::IBeamCursor);
        viewport()->update();
    }
}

void OrloTerminalView::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y() / 40;
    if (steps == 0) {
        event->accept();
        return;
    }
    if (emulator().mouseMode() != TerminalMouseMode::none && !(event->modifiers() & Qt::ShiftModifier)) {
        const TerminalPosition position = positionAt(event->position().toPoint());
        const int button = steps > 0 ? 4 : 5;
        for (int i = 0; i < std::abs(steps); ++i)
            emulator().sendMouseButton(button, true, int(position.line - emulator().screenTopLine()), position.column, event->modifiers());
        event->accept();
        return;
    }
    if (emulator().altScreen()) {
        // Programs on the alternate screen without mouse reporting get arrows.
        for (int i = 0; i < std::abs(steps); ++i)
            emulator().sendKey(steps > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier, QString());
        event->accept();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() - steps);
    event->accept();
}

// ---------------------------------------------------------------- context menu

QMenu* OrloTerminalView::buildContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setSeparatorsCollapsible(false);
    const auto sections = TerminalContextMenu::sections(emulator().hasSelection());
    for (qsizetype s = 0; s < sections.size(); ++s) {
        QList<TerminalContextMenu::Item> kept;
        for (const auto& item : sections[s]) {
            const bool own = item.action == TerminalContextAction::copy || item.action == TerminalContextAction::paste;
            if (own || onContextAction)
                kept.append(item);
        }
        if (kept.isEmpty())
            continue;
        if (s > 0 && !menu->actions().isEmpty())
            menu->addSeparator();
        for (const auto& item : kept) {
            QAction* action = menu->addAction(item.title);
            action->setEnabled(item.isEnabled);
            action->setData(QVariant::fromValue(int(item.action)));
            const TerminalContextAction chosen = item.action;
            connect(action, &QAction::triggered, this, [this, chosen] { performContextAction(chosen); });
        }
    }
    return menu;
}

void OrloTerminalView::performContextAction(TerminalContextAction action)
{
    switch (action) {
    case TerminalContextAction::copy:
        copy();
        break;
    case TerminalContextAction::paste:
        paste();
        break;
    case TerminalContextAction::addSelectionToNext:
    case TerminalContextAction::recordSelectionAsNote:
        if (onContextAction)
            onContextAction(action);
        break;
    }
}

void OrloTerminalView::contextMenuEvent(QContextMenuEvent* event)
{
    if (emulator().mouseMode() != TerminalMouseMode::none && !(event->modifiers() & Qt::ShiftModifier)
        && event->reason() == QContextMenuEvent::Mouse) {
        const TerminalPosition position = positionAt(viewport()->mapFrom(this, event->pos()));
        const int row = int(position.line - emulator().screenTopLine());
        emulator().sendMouseButton(3, true, row, position.column, event->modifiers());
        emulator().sendMouseButton(3, false, row, position.column, event->modifiers());
        return;
    }
    QMenu* menu = buildContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace orlo
