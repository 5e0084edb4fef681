#pragma once
// The window is designed for a 1920-wide screen and scaled once, at start-up, by
// the primary screen's size. Positions and sizes are given in design units.

#include <QRect>

namespace carvalis {

struct ScaleRatios {
    double ratio_largeur = 1.0;  // W / 1920: x and width of every widget
    double ratio_hauteur = 1.0;  // also W / 1920: y and height keep the proportions
    double ratio_police = 1.0;   // H / 1200: the form font's point size
    double ratio_largeur2 = 1.0; // W / 1920: horizontal sizes of the chart
    double ratio_hauteur2 = 1.0; // H / 1200: vertical sizes of the chart

    static ScaleRatios fromScreenSize(int width, int height);

    // A design rectangle scaled to pixels, each product truncated toward zero.
    QRect scaled(int x, int y, int width, int height) const;
    // Point size of the form font: 10 x ratio_police, fraction dropped.
    int formFontPointSize() const;
    // Geometry of the chart widget in the graphics view.
    QRect chartGeometry() const;
};

} // namespace carvalis
