#pragma once

#include "OrloCore/Shortcuts/KeyMapField.h"
#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orlo {

class GlassBacking;
class KeyboardBoardView;
class KeyMapRowView;

// The key map: every shortcut on a drawing of the keyboard the user types on,
// over the whole window. A list of the essential shortcuts (or every other
// one, by group, or the results of a search) on the left; the focused
// action's caption and lit keys on the right; a legend along the bottom. The
// focus follows the pointer over rows and keys and the modifiers held. While
// it is shown it swallows the application's own chords, so looking at a
// shortcut never runs it; Escape, "Done" and a click on the backdrop call
// onCancel, and closing is the creator's work.
class KeyMapOverlayView : public QWidget {
    Q_OBJECT

public:
    KeyMapOverlayView(std::shared_ptr<const KeyboardLayoutSource> layout, std::function<void()> onCancel,
                      QWidget* parent = nullptr);
    ~KeyMapOverlayView() override;

    const KeyMapFocus& focus() const { return m_focus; }
    void setFocusState(KeyMapFocus focus);
    QString filter() const;
    bool showingAll() const { return m_showingAll; }
    // The application-wide key monitor is installed (only while shown).
    bool monitorInstalled() const { return m_monitorInstalled; }

    // The parts tests and callers look at.
    KeyboardBoardView* board() const { return m_board; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* footerButton() const { return m_footer; }
    QWidget* listCard() const { return m_card; }
    QList<KeyMapRowView*> rowViews() const;
    QString headline() const;
    QString body() const;
    std::optional<QString> flag() const;

    // The board width for an overlay W points wide: W − 434 within 420…760.
    static qreal boardWidth(qreal overlayWidth);
    // The list card's height for an overlay H points tall: at least 240.
    static qreal cardHeight(qreal overlayHeight);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* buildTopStrip();
    QWidget* buildListCard();
    QWidget* buildHero();
    QWidget* buildLegend();
    void rebuildList();
    void refreshFocus();
    void installModifierMonitor();
    void removeModifierMonitor();
    void toggleShowingAll();
    void cancel();

    std::shared_ptr<const KeyboardLayoutSource> m_layout;
    std::function<void()> m_onCancel;
    KeyMapFocus m_focus;
    bool m_showingAll = false;
    bool m_monitorInstalled = false;

    GlassBacking* m_backdrop = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_card = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listContent = nullptr;
    QPushButton* m_footer = nullptr;
    QWidget* m_hero = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_flag = nullptr;
    KeyboardBoardView* m_board = nullptr;
};

} // namespace orlo
