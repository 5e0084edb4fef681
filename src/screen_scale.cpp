/*
 * Derives scale factors from the screen size against a 1920 by 1200 design and applies them to
 * design rectangles, the form font and the chart widget. fromScreenSize sets every ratio; the
 * other methods only read them.
 */
#include "screen_scale.h"

namespace carvalis {

ScaleRatios ScaleRatios::fromScreenSize(int width, int height)
{
    ScaleRatios r;
    r.ratio_largeur = width / 1920.0;
    r.ratio_hauteur = width / 1920.0;
    r.ratio_police = height / 1200.0;
    r.ratio_largeur2 = width / 1920.0;
    r.ratio_hauteur2 = height / 1200.0;
    return r;
}

QRect ScaleRatios::scaled(int x, int y, int width, int height) const
{
    return QRect(static_cast<int>(x * ratio_largeur), static_cast<int>(y * ratio_hauteur),
                 static_cast<int>(width * ratio_largeur), static_cast<int>(height * ratio_hauteur));
}

// A 1600 by 900 screen gives a ratio of 0.75, so 7.5, kept as point size 7.
int ScaleRatios::formFontPointSize() const { return static_cast<int>(10 * ratio_police); }

QRect ScaleRatios::chartGeometry() const
{
    return QRect(static_cast<int>(700 * ratio_largeur2), static_cast<int>(500 * ratio_hauteur2),
                 static_cast<int>(900 * ratio_largeur2), static_cast<int>(250 * ratio_hauteur2));
}

} // namespace carvalis
