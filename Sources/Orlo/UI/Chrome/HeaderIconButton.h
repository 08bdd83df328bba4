#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

#include <functional>

class QMenu;

namespace orlo {

// How glyph-only header controls look: the glyph in an 18-point circular
// target, a disc behind it (primary at 0.16 pressed, 0.08 hovered), a soft
// glow while hovered (the accent at 0.7 when lit, else the primary at 0.45),
// and the glyph in the accent when lit, the primary when hovered, its resting
// style otherwise.
namespace HoverGlyph {

inline constexpr qreal target = 18;

struct Look {
    QColor glyph;
    std::optional<QColor> glow;
    double discOpacity = 0;
    qreal scale = 1;
};

// hover: 0 at rest to 1 hovered (animated); pressed wins over hovered for the disc.
Look look(double hover, bool pressed, bool lit, bool scalesWhenPressed, const QColor& rest, const QColor& primary,
          const QColor& accent);
// Paints a look's disc, glow and glyph centred in the widget's rectangle.
void paint(QPainter& painter, const QRectF& bounds, const QString& symbol, qreal glyphSize, const Look& look,
           const QColor& primary);

} // namespace HoverGlyph

// What both header controls share: the 18-point circular target, the hover
// state animated ease-out over 0.12 s, and the tooltip.
class HoverGlyphControl : public QAbstractButton {
    Q_OBJECT

public:
    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override { return {int(HoverGlyph::target), int(HoverGlyph::target)}; }
    // The resting style worked out from the palette at each paint, so it
    // follows a theme switch; replaces the colour given.
    void setRestTone(std::function<QColor(const QPalette&)> tone);

protected:
    HoverGlyphControl(QString systemImage, qreal size, QColor rest, const QString& help, QWidget* parent);
    // Paints the glyph in its look for the pressed and lit states given.
    void paintLook(bool pressed, bool lit, bool scalesWhenPressed);
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void setHovering(bool hovering);

    QString m_symbol;
    qreal m_size;
    QColor m_rest;
    std::function<QColor(const QPalette&)> m_restTone;
    bool m_hovering = false;
    QVariantAnimation m_hover;
};

// A glyph button of a sidebar or section header: clicking calls its action;
// lit marks that what it opens is shown now.
class HeaderIconButton : public HoverGlyphControl {
    Q_OBJECT

public:
    HeaderIconButton(QString systemImage, qreal size, bool isLit, QColor rest, QString help,
                     std::function<void()> action, QWidget* parent = nullptr);

    void setLit(bool lit);
    bool isLit() const { return m_lit; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_lit;
};

// A glyph button that opens a menu; never lit and never shrinks when pressed.
class HeaderIconMenu : public HoverGlyphControl {
    Q_OBJECT

public:
    HeaderIconMenu(QString systemImage, qreal size, QColor rest, QString help,
                   std::function<void(QMenu&)> content, QWidget* parent = nullptr);

    // The menu the last click opened (tests close it).
    QMenu* openMenu() const { return m_menu; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(QMenu&)> m_content;
    QMenu* m_menu = nullptr;
};

} // namespace orlo
