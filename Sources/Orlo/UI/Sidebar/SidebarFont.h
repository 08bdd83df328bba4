#pragma once

#include <QApplication>
#include <QFont>

#include <cmath>

namespace orlo::SidebarFont {

// The application's font at a size in pixels (the sizes the sidebar's
// design names in points) and a weight.
inline QFont sized(qreal pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(int(std::lround(pixels)));
    font.setWeight(weight);
    return font;
}

} // namespace orlo::SidebarFont
