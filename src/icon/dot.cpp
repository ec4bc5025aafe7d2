/*
 * Draws a disc pixel by pixel from each pixel's distance to the centre, with a white rim and a
 * soft edge, and encodes it as PNG in memory.
 */
#include "icon/dot.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace icon {

std::string Dot(Colour c, int n) {
  QImage img(n, n, QImage::Format_RGBA8888);  // not premultiplied
  img.fill(Qt::transparent);
  double centre = n * 0.5;
  double inner = 0.82 * (centre - 1);
  for (int y = 0; y < n; ++y) {
    uchar* line = img.scanLine(y);
    for (int x = 0; x < n; ++x) {
      double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
      // For n = 32 the radius is 15: opaque up to d = 14.5, half at 15, clear from 15.5.
      double coverage = std::clamp((centre - 1) - d + 0.5, 0.0, 1.0);
      if (coverage == 0) continue;
      int r = c.R, g = c.G, b = c.B;
      if (d > inner) {
        // The colour turns white within one pixel: for n = 32, between d = 12.3 and 13.3.
        double t = std::clamp(d - inner, 0.0, 1.0);
        r = static_cast<int>(r + (255 - r) * t);
        g = static_cast<int>(g + (255 - g) * t);
        b = static_cast<int>(b + (255 - b) * t);
      }
      uchar* px = line + x * 4;
      px[0] = static_cast<uchar>(r);
      px[1] = static_cast<uchar>(g);
      px[2] = static_cast<uchar>(b);
      px[3] = static_cast<uchar>(255 * coverage);
    }
  }
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace icon
