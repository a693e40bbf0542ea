// The application's icon, drawn in code: two overlapping waves on a dark rounded square. The
// windows show it, and the build writes it into the icon theme (PNG sizes and an SVG), all from
// the one drawing here.
#pragma once

#include <QByteArray>
#include <QImage>

namespace tessaloom {

// The icon as a square image of `size` pixels, transparent outside the rounded square.
QImage ApplicationIconImage(int size);

// The same drawing as an SVG document with a `size` x `size` view box.
QByteArray ApplicationIconSvg(int size);

}  // namespace tessaloom
