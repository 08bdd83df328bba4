#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

class QPainter;

namespace orlo::SettingsStyle {

// Text in a smaller size: caption 0.85, caption2 0.75 of the body.
QLabel* label(const QString& text, QWidget* parent, double scale = 1.0, bool bold = false);
// Text dimmed like a secondary label; follows the theme.
QLabel* secondaryLabel(const QString& text, QWidget* parent, double scale = 0.85);
// The section header of the account cards: small, semibold, spaced capitals.
QLabel* sectionHeader(const QString& text, QWidget* parent);
// A flat button drawn as a link.
QPushButton* linkButton(const QString& text, QWidget* parent);
// The window text colour at an opacity (the "primary at 3 %" fills).
QColor textTint(const QWidget* widget, double opacity);

// A rounded card: the text colour at a low opacity with a faint rim.
class Card : public QFrame {
public:
    explicit Card(QWidget* parent = nullptr, double fill = 0.06, double radius = 10);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fill;
    double m_radius;
};

} // namespace orlo::SettingsStyle
