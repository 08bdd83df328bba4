#pragma once

#include "OrloShell/Terminal/TerminalContextAction.h"
#include "OrloShell/Terminal/TerminalPainter.h"
#include "OrloShell/Terminal/TerminalSession.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Messages/DraftEffect.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QFont>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>

class QMenu;

namespace orlo {

// The terminal view of every panel: shows the screen of its `TerminalSession`
// (drawn by its `TerminalPainter`) and turns keys, input-method text, mouse
// and paste into input for the program.
//
// Keys: plain Ctrl+letter always reaches the program (the view claims such
// keys before application shortcuts see them); Ctrl+Shift+C and Ctrl+Shift+V
// copy and paste; Return and Enter with modifiers follow `TerminalKeymap`.
//
// Hooks: every chunk of user input passes `sendUserInput`, which reports to
// `onUserInput` what it does to the composer draft (mouse and focus reports
// are not reported); the terminal's own replies to the program pass
// `forwardTerminalResponse` and are never reported.
class OrloTerminalView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double claimWindowSeconds = 0.35;
    static constexpr double refocusAfterRemovalSeconds = 0.5;

    explicit OrloTerminalView(int scrollbackLines = TerminalEmulator::defaultScrollbackLines, QWidget* parent = nullptr);
    ~OrloTerminalView() override;

    TerminalSession& session() { return *m_session; }
    const TerminalSession& session() const { return *m_session; }
    TerminalEmulator& emulator() { return m_session->emulator(); }
    const TerminalEmulator& emulator() const { return m_session->emulator(); }

    // --- callbacks set by the owner
    std::function<void()> onMouseDown;
    std::function<void(DraftEffect effect)> onUserInput;
    std::function<void(const QString& link)> onOpenLink;
    std::function<void(bool hasSelection)> onSelectionChanged;
    std::function<void(TerminalContextAction action)> onContextAction;

    bool forwardingTerminalResponse() const { return m_forwardingTerminalResponse; }
    std::optional<QDateTime> lostFocusToRemovalAt() const { return m_lostFocusToRemovalAt; }

    // --- the keyboard claim, process-wide
    void requestKeyboardFocus();
    void reassertClaim();
    static OrloTerminalView* claimant();
    static std::optional<QDateTime> claimEnds();
    static void clearClaim();
    // Time source of the claim (tests move it).
    static void setClock(Clock clock);

    // --- typing, copy and paste
    // Text sent to the process as if typed (it passes the user-input hook).
    void sendTypedText(const QString& text);
    void sendTypedBytes(const QByteArray& bytes);
    void copy();
    void paste();
    bool hasSelection() const { return emulator().hasSelection(); }
    QString selectedText() const { return emulator().selectedText(); }

    // --- hooks (overridable)
    // The process-input hook: every chunk of user input.
    virtual void sendUserInput(const QByteArray& bytes);
    // The emulator's own replies to the program.
    virtual void forwardTerminalResponse(const QByteArray& bytes);
    // A link the user clicked (Ctrl+click).
    virtual void requestOpenLink(const QString& link);
    // After the selection changed.
    virtual void selectionDidChange();

    // --- the context menu
    QMenu* buildContextMenu();
    void performContextAction(TerminalContextAction action);

    // --- styling (the theme sets these)
    void setTerminalFont(const QFont& font);
    QFont terminalFont() const { return m_painter.font(); }
    void setLineSpacing(double spacing);
    double lineSpacing() const { return m_painter.lineSpacing(); }
    void setDefaultBackground(const QColor& color);
    QColor defaultBackground() const { return m_painter.defaultBackground; }
    void setDefaultForeground(const QColor& color);
    QColor defaultForeground() const { return m_painter.defaultForeground; }
    void setCursorColor(const QColor& color);
    QColor cursorColor() const { return m_painter.cursorColor; }
    void setSelectionBackground(const QColor& color);
    QColor selectionBackground() const { return m_painter.selectionBackground; }
    void installAnsiColors(const std::array<TerminalRgb16, 16>& colors);
    const std::array<TerminalRgb16, 16>& ansiColors() const { return m_painter.ansiColors(); }

    QSize cellSize() const { return {m_painter.cellWidth(), m_painter.cellHeight()}; }
    // The area of a cell of the viewport (row 0 is the top row shown).
    QRect cellRect(int row, int column) const;
    // The grid position under a point of the viewport.
    TerminalPosition positionAt(const QPoint& point) const;
    // Top line shown (a line id of the emulator).
    long long topLine() const;
    void scrollToBottom();
    // Paints the view's area into the painter (the benchmark times this).
    void paintScreen(QPainter& painter, const QRect& area);

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool inWindow() const;
    bool isFirstResponder() const;
    void makeFirstResponder();
    void updateGrid();
    void updateScrollBar();
    void onScreenChanged();
    TerminalPaintState paintState() const;
    // Takes the frame from the terminal and repaints the rows that changed
    // (all of them after a change of look), except what is being painted;
    // not while the program draws a frame it marked as one update, unless
    // the session says it is time; not while hidden, unless painting.
    void refreshFrame(const QRegion& painting = QRegion(), bool evenWhileHeld = false);
    void repaintAll();
    // Moves the rows that scrolled between the shown frame and the next one
    // on screen, and adds the rows still to paint to dirty; false when the
    // change is no scroll.
    bool scrollShownRows(QRegion& dirty);
    // The area of a row to repaint when it changed, or to move.
    QRect rowArea(int row) const;
    // The row, shown or coming, draws past its last column.
    bool reachesEdge(int row) const;
    bool mouseReporting(const QMouseEvent* event) const;
    void updateHoverLink(const QPoint& point, Qt::KeyboardModifiers modifiers);

    TerminalSession* m_session;
    bool m_forwardingTerminalResponse = false;
    std::optional<QDateTime> m_lostFocusToRemovalAt;

    TerminalPainter m_painter;
    TerminalFrame m_frame; // what the view shows
    TerminalFrame m_nextFrame; // storage for the next one
    bool m_repaintAll = true;
    bool m_paintPending = false; // an update was asked for and not yet painted

    bool m_followOutput = true;
    long long m_topLine = 0; // the line shown at the top while not following
    bool m_selecting = false;
    TerminalPosition m_selectionAnchor;
    TerminalSelectionMode m_selectionMode = TerminalSelectionMode::character;
    int m_clickCount = 0;
    qint64 m_lastClickTime = 0;
    int m_mouseButtonDown = 0;
    std::optional<TerminalLink> m_hoverLink;
    QString m_preedit;
};

} // namespace orlo
