/*
 * Draws the application icon in two forms from one shared geometry: ApplicationIconImage paints a
 * raster image with QPainter, and ApplicationIconSvg writes the same shapes as SVG text. Both take
 * the wave points from WavePoints and the stroke width from PenWidth, so the PNG sizes and the SVG
 * match. The background is a rounded square whose corner radius scales with the side, and each
 * entry of kWaves is stroked over it in order.
 */
#include "ui/common/application_icon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaloom {
namespace {

const QColor kBackground(0x24, 0x3b, 0x55);
constexpr qreal kCornerShare = 0.2;  // corner radius as a share of the side

struct Wave {
    qreal phase;
    qreal amplitude;  // as a share of the side
    QColor colour;
};

const Wave kWaves[] = {
    {0.0, 0.22, QColor(0x5c, 0xd6, 0xc0)},
    {1.9, 0.16, QColor(0xf6, 0xb2, 0x5c)},
};

constexpr int kWaveSteps = 48;

// One and a half periods of a sine across the middle 76% of the square.
QVector<QPointF> WavePoints(qreal side, const Wave& wave) {
    QVector<QPointF> points;
    // The loop runs from 0 to kWaveSteps inclusive, so there are 49 points and both ends of the
    // wave are included. For side 64, x runs from 7.68 to 56.32, and the first wave swings 14.08
    // pixels above and below y 32.
    for (int i = 0; i <= kWaveSteps; ++i) {
        const qreal along = static_cast<qreal>(i) / kWaveSteps;
        points.append(
            QPointF(side * 0.12 + side * 0.76 * along,
                    side * 0.5 + wave.amplitude * side *
                                     std::sin(along * 2 * std::numbers::pi * 1.5 + wave.phase)));
    }
    return points;
}

qreal PenWidth(qreal side) {
    // At 16 pixels, side / 14 gives about 1.14, so the floor of 1.5 applies. At 128 pixels the
    // width is about 9.14.
    return std::max<qreal>(1.5, side / 14);
}

}  // namespace

QImage ApplicationIconImage(int size) {
    // The image is filled transparent first, so the corners outside the rounded square stay clear.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = size;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBackground);
    painter.drawRoundedRect(QRectF(0, 0, side, side), side * kCornerShare, side * kCornerShare);
    for (const Wave& wave : kWaves) {
        const QVector<QPointF> points = WavePoints(side, wave);
        QPainterPath path(points.front());
        for (qsizetype i = 1; i < points.size(); ++i) {
            path.lineTo(points[i]);
        }
        painter.setPen(QPen(wave.colour, PenWidth(side), Qt::SolidLine, Qt::RoundCap));
        // The brush still holds the background colour from the square. Without NoBrush, the area
        // enclosed by each wave path would be filled with it.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    // The painter is ended before the image is returned, so all painting on it is finished.
    painter.end();
    return image;
}

QByteArray ApplicationIconSvg(int size) {
    const qreal side = size;
    auto number = [](qreal value) { return QString::number(value, 'f', 2); };
    // The first arg replaces every %1 with the size. The following two-argument arg then fills the
    // lowest placeholders left, %2 and %3.
    QString svg = QStringLiteral(
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                      "viewBox=\"0 0 %1 %1\">\n"
                      "  <rect width=\"%1\" height=\"%1\" rx=\"%2\" ry=\"%2\" fill=\"%3\"/>\n")
                      .arg(size)
                      .arg(number(side * kCornerShare), kBackground.name());
    for (const Wave& wave : kWaves) {
        QString points;
        for (const QPointF& point : WavePoints(side, wave)) {
            points += number(point.x()) + QLatin1Char(',') + number(point.y()) + QLatin1Char(' ');
        }
        // The bevel join matches QPen's default join style, so the SVG and the raster image draw
        // the corners alike.
        svg += QStringLiteral(
                   "  <polyline points=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"%3\" "
                   "stroke-linecap=\"round\" stroke-linejoin=\"bevel\"/>\n")
                   .arg(points.trimmed(), wave.colour.name(), number(PenWidth(side)));
    }
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

}  // namespace tessaloom
