#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace orlo {

// The fixed tones of the note-like cards: warm paper and ink, brass, teal
// and rust, and the tones of the dark glass surface.
namespace PaperCardPalette {
QColor paperHi();
QColor paperLo();
QColor paperEdge();
QColor ink();
QColor inkSoft();
QColor brass();
QColor brassDeep();
QColor teal();
QColor rust();
QColor chipText();
QColor rule();
QColor glassInk();
QColor glassInkSoft();
QColor glassBase();
QColor glassEdge();
} // namespace PaperCardPalette

enum class PaperCardTint { memory, next };
enum class PaperCardSurface { paper, glass };

namespace PaperCardTints {
QColor titleInk(PaperCardTint tint);
QColor softInk(PaperCardTint tint);
QColor accent(PaperCardTint tint);
} // namespace PaperCardTints

// A compact card face of a fixed size: a dot, a one-line title with an
// optional badge, "byline · age", an optional accessory, and an optional
// excerpt under an accent bar.
class PaperCardFace : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QColor dotColour;
        QString byline;
        QDateTime timestamp;
        QString title;
        std::optional<QString> excerpt;
        std::optional<QString> badge;
        bool isDimmed = false;
        PaperCardTint tint = PaperCardTint::memory;
    };

    PaperCardFace(Content content, QSize size, std::function<QWidget*(QWidget* parent)> accessory = {},
                  QWidget* parent = nullptr);

    // The title's ink: the tint's, at 0.55 when dimmed.
    QColor titleInk() const;
    // Title, badge and excerpt, the present ones, one per line.
    static QString tooltip(const Content& content);
    // "<byline> · <age>".
    QString timeLine(const QDateTime& now) const;
    const Content& content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content m_content;
    QWidget* m_accessory = nullptr;
};

// Puts its content on a card surface, warm paper or dark glass, with a
// hairline border, a shadow, and a 3-point lift while hovered when it may lift.
class PaperCardChrome : public QWidget {
    Q_OBJECT

public:
    PaperCardChrome(QWidget* content, bool canLift, PaperCardSurface surface, std::optional<QColor> glow = std::nullopt,
                    QWidget* parent = nullptr);

    bool isLifted() const { return m_hovering && m_canLift; }
    QColor glowColour() const { return m_glow.value_or(PaperCardPalette::teal()); }
    void setHovering(bool hovering);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* m_content;
    bool m_canLift;
    PaperCardSurface m_surface;
    std::optional<QColor> m_glow;
    bool m_hovering = false;
    qreal m_lift = 0;
};

} // namespace orlo
