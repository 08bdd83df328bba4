#include "OrloShell/Terminal/OrloTerminalView.h"

#include "OrloShell/Terminal/ComposerDraft.h"
#include "OrloShell/Terminal/TerminalContextMenu.h"
#include "OrloShell/Terminal/TerminalKeymap.h"
#include "OrloShell/Terminal/TerminalLinkOpener.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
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
        m_topLine = emulator().firstLine() + value;
        refreshFrame();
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
    if (m_forwardingTerminalResponse || !onUserInput)
        return;
    if (const DraftEffect effect = ComposerDraft::effectOf(bytes); effect != DraftEffect::none)
        onUserInput(effect);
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
    refreshFrame();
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
    m_painter.setFont(font);
    updateGrid();
}

void OrloTerminalView::setLineSpacing(double spacing)
{
    m_painter.setLineSpacing(spacing);
    updateGrid();
}

void OrloTerminalView::setDefaultBackground(const QColor& color)
{
    m_painter.defaultBackground = color;
    // Every pixel of the viewport is painted in the background first: an
    // opaque one hides what lies behind the view, so that is not painted
    // under each change of the screen; a see-through one (glass) shows it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, color.alpha() == 255);
    QColor opaque = color;
    opaque.setAlpha(255);
    emulator().setDefaultColors(m_painter.defaultForeground, opaque);
    repaintAll();
}

void OrloTerminalView::setDefaultForeground(const QColor& color)
{
    m_painter.defaultForeground = color;
    QColor opaque = m_painter.defaultBackground;
    opaque.setAlpha(255);
    emulator().setDefaultColors(color, opaque);
    repaintAll();
}

void OrloTerminalView::setCursorColor(const QColor& color)
{
    m_painter.cursorColor = color;
    repaintAll();
}

void OrloTerminalView::setSelectionBackground(const QColor& color)
{
    m_painter.selectionBackground = color;
    repaintAll();
}

void OrloTerminalView::installAnsiColors(const std::array<TerminalRgb16, 16>& colors)
{
    m_painter.installAnsiColors(colors);
    repaintAll();
}

void OrloTerminalView::updateGrid()
{
    const QSize area = viewport()->size();
    const int padding = m_painter.padding();
    const int columns = std::max(2, (area.width() - 2 * padding) / m_painter.cellWidth());
    const int rows = std::max(1, (area.height() - 2 * padding) / m_painter.cellHeight());
    m_session->resize(rows, columns);
    updateScrollBar();
    repaintAll();
}

QSize OrloTerminalView::sizeHint() const
{
    return {80 * m_painter.cellWidth() + 2 * m_painter.padding(), 24 * m_painter.cellHeight() + 2 * m_painter.padding()};
}

// ---------------------------------------------------------------- geometry

long long OrloTerminalView::topLine() const
{
    // Away from the bottom the view holds on to the line it shows at the top,
    // wherever the output and the scroll-back's dropping move it.
    const TerminalEmulator& term = emulator();
    if (m_followOutput)
        return term.screenTopLine();
    return std::clamp(m_topLine, term.firstLine(), term.screenTopLine());
}

void OrloTerminalView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int count = emulator().scrollbackCount();
    QSignalBlocker block(bar);
    bar->setRange(0, count);
    bar->setPageStep(emulator().rows());
    bar->setSingleStep(1);
    bar->setValue(int(topLine() - emulator().firstLine()));
}

void OrloTerminalView::scrollToBottom()
{
    m_followOutput = true;
    updateScrollBar();
    refreshFrame();
}

void OrloTerminalView::scrollContentsBy(int, int)
{
    refreshFrame();
}

QRect OrloTerminalView::cellRect(int row, int column) const
{
    const int padding = m_painter.padding();
    return QRect(padding + column * m_painter.cellWidth(), padding + row * m_painter.cellHeight(), m_painter.cellWidth(), m_painter.cellHeight());
}

TerminalPosition OrloTerminalView::positionAt(const QPoint& point) const
{
    const int padding = m_painter.padding();
    const int column = std::clamp((point.x() - padding) / m_painter.cellWidth(), 0, emulator().columns() - 1);
    const int row = std::clamp((point.y() - padding) / m_painter.cellHeight(), 0, emulator().rows() - 1);
    return {topLine() + row, column};
}

void OrloTerminalView::onScreenChanged()
{
    updateScrollBar();
    refreshFrame(QRegion(), true);
}

TerminalPaintState OrloTerminalView::paintState() const
{
    return TerminalPaintState{topLine(), hasFocus(), m_preedit, m_hoverLink};
}

void OrloTerminalView::refreshFrame(const QRegion& painting, bool evenWhileHeld)
{
    // A frame the program marked as one update is not shown half drawn: while
    // it is open the view keeps what it showed last, and the session says
    // when to take the next one.
    if (!evenWhileHeld && m_session->holdsFrame()) {
        m_session->requestFrame();
        return;
    }
    // A view nobody sees (a panel in the background, a terminal not yet
    // placed) takes its frame when it is painted next.
    if (painting.isEmpty() && !isVisible()) {
        m_repaintAll = true;
        return;
    }
    m_nextFrame.capture(emulator(), paintState());
    QRegion dirty;
    if (m_repaintAll || m_nextFrame.columns != m_frame.columns || m_nextFrame.rows.size() != m_frame.rows.size()
        || m_nextFrame.reverseVideo != m_frame.reverseVideo) {
        dirty = viewport()->rect();
    } else if (painting.isEmpty() && !m_paintPending && scrollShownRows(dirty)) {
        // The lines that moved were moved on screen; what else changed is in dirty.
    } else {
        for (size_t r = 0; r < m_nextFrame.rows.size(); ++r) {
            if (!(m_nextFrame.rows[r] == m_frame.rows[r]))
                dirty += rowArea(int(r));
        }
    }
    m_repaintAll = false;
    std::swap(m_frame, m_nextFrame);
    dirty -= painting;
    if (!dirty.isEmpty()) {
        viewport()->update(dirty);
        m_paintPending = true;
    }
}

bool OrloTerminalView::scrollShownRows(QRegion& dirty)
{
    // Output that scrolls (a program printing lines, an agent's reply
    // growing) moves most rows up: those are moved as pixels, as a terminal
    // scrolls, and only the rows that are new or differ are painted. The
    // shown pixels are those of m_frame, since nothing waits to be painted.
    const std::vector<TerminalFrameRow>& shown = m_frame.rows;
    const std::vector<TerminalFrameRow>& next = m_nextFrame.rows;
    const int count = int(next.size());
    // The first of the first few changed rows that stood `lines` rows lower
    // starts the block that moved; rows [top, end) show what stood at
    // [top + lines, end + lines).
    int top = 0;
    int lines = 0;
    int end = 0;
    for (int tries = 0; top < count - 2 && tries < 4; ++top) {
        if (next[size_t(top)] == shown[size_t(top)])
            continue;
        ++tries;
        lines = 0;
        for (int from = top + 1; from < count; ++from) {
            if (shown[size_t(from)] == next[size_t(top)]) {
                lines = from - top;
                break;
            }
        }
        end = top;
        while (lines > 0 && end + lines < count && next[size_t(end)] == shown[size_t(end + lines)])
            ++end;
        if (end - top >= 2)
            break;
    }
    if (lines == 0 || end - top < 2)
        return false;
    // Text being composed can reach past the last column: not moved.
    for (int r = top; r < end + lines; ++r) {
        if (!shown[size_t(r)].cursor.preedit.isEmpty())
            return false;
    }
    const int height = m_painter.cellHeight();
    const QRect moved = rowArea(top).united(rowArea(end + lines - 1));
    viewport()->scroll(0, -lines * height, moved);
    for (int r = 0; r < count; ++r) {
        if (r >= top && r < end) {
            // Moved into place, but for what reached past the last column.
            if (reachesEdge(r) || reachesEdge(r + lines))
                dirty += m_painter.rowRect(r, viewport()->width());
            continue;
        }
        // The rows the move uncovered are painted anyway.
        const bool uncovered = r >= end && r < end + lines;
        if (uncovered || !(next[size_t(r)] == shown[size_t(r)]))
            dirty += rowArea(r);
    }
    return true;
}

bool OrloTerminalView::reachesEdge(int row) const
{
    const auto drawsPast = [row](const std::vector<TerminalFrameRow>& rows) {
        if (size_t(row) >= rows.size())
            return false;
        const TerminalFrameRow& frameRow = rows[size_t(row)];
        return !frameRow.cursor.preedit.isEmpty() || (!frameRow.row.cells.empty() && !frameRow.row.cells.back().isBlank());
    };
    return drawsPast(m_frame.rows) || drawsPast(m_nextFrame.rows);
}

QRect OrloTerminalView::rowArea(int row) const
{
    // A row's cells and the padding left of them; right of the last column
    // (the padding, and what the viewport's width leaves over) stays the
    // background, which a panel's border may be drawn over: changing rows
    // and moving them leaves it alone. What is drawn in the last column can
    // reach past it (an italic glyph leaning out, text being composed): such
    // a row, shown or coming, is painted to the viewport's edge.
    const int width = viewport()->width();
    if (reachesEdge(row))
        return m_painter.rowRect(row, width);
    const int cells = m_painter.padding() + m_nextFrame.columns * m_painter.cellWidth();
    return m_painter.rowRect(row, std::min(width, cells));
}

void OrloTerminalView::repaintAll()
{
    m_repaintAll = true;
    refreshFrame();
}

void OrloTerminalView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateGrid();
}

// ---------------------------------------------------------------- painting

void OrloTerminalView::paintEvent(QPaintEvent* event)
{
    m_paintPending = false;
    QPainter painter(viewport());
    paintScreen(painter, event->rect());
}

void OrloTerminalView::paintScreen(QPainter& painter, const QRect& area)
{
    refreshFrame(area);
    m_painter.paint(painter, area, viewport()->width(), m_frame);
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
    refreshFrame();
    event->accept();
}

QVariant OrloTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const TerminalEmulator& term = emulator();
    const QRect cursor = cellRect(int(term.screenTopLine() + term.cursorRow() - topLine()), term.cursorColumn());
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
        return cursor;
    case Qt::ImFont:
        return m_painter.font();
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
    refreshFrame();
}

void OrloTerminalView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    emulator().focusOut();
    refreshFrame();
}

} // namespace orlo
