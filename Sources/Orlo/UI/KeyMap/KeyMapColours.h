#pragma once

#include "OrloCore/Shortcuts/KeyMapField.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <optional>

namespace orlo::KeyMapColours {

inline QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// The accent used for warnings and for chords a layout cannot reach.
inline QColor orange() { return QColor::fromRgbF(1.0, 0.624, 0.039); }
inline QColor irreversibleHeadline() { return QColor::fromRgbF(1.0, 0.55, 0.5); }
inline QColor irreversibleNote() { return QColor::fromRgbF(1.0, 0.42, 0.38); }

inline QColor primaryText(const QPalette& palette) { return palette.color(QPalette::WindowText); }
inline QColor secondaryText(const QPalette& palette) { return withAlpha(primaryText(palette), 0.6); }
inline QColor tertiaryText(const QPalette& palette) { return withAlpha(primaryText(palette), 0.38); }

// The base colour of a lit key, also its swatch in the legend.
inline QColor stateBase(KeyMapKeyState state)
{
    switch (state) {
    case KeyMapKeyState::target: return QColor::fromRgbF(0.29, 0.62, 1.0);
    case KeyMapKeyState::modifier: return QColor::fromRgbF(0.16, 0.29, 0.38);
    case KeyMapKeyState::unreachable: return orange();
    case KeyMapKeyState::held: return QColor::fromRgbF(0.34, 0.34, 0.34);
    }
    return Qt::black;
}

inline QColor keyFill(std::optional<KeyMapKeyState> state)
{
    if (!state)
        return withAlpha(Qt::black, 0.32);
    return withAlpha(stateBase(*state), *state == KeyMapKeyState::target ? 0.34 : 0.22);
}

inline QColor keyBorder(std::optional<KeyMapKeyState> state)
{
    return state ? withAlpha(stateBase(*state), 0.9) : withAlpha(Qt::white, 0.08);
}

inline qreal keyBorderWidth(std::optional<KeyMapKeyState> state) { return state ? 1.5 : 1.0; }

// A font of the given size in logical pixels.
inline QFont font(qreal pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(std::max(1, qRound(pixels)));
    f.setWeight(weight);
    return f;
}

} // namespace orlo::KeyMapColours
