// Writes the hand cursor shipped beside the program: a white pointing hand with a dark outline,
// drawn here and stored in the standard Windows cursor (.cur) format; and the application icon
// for the desktop's icon theme.
//
//   make_assets FOLDER                writes FOLDER/HAND-M.CUR
//   make_assets --icons FOLDER NAME   writes FOLDER/hicolor/SIZExSIZE/apps/NAME.png for the
//                                     theme's sizes from 16 to 256, and the scalable
//                                     FOLDER/hicolor/scalable/apps/NAME.svg
//
// The cursor holds one 32x32 image: ICONDIR (reserved 0, type 2, count 1), one ICONDIRENTRY whose
// planes and bit-count fields carry the hot spot, then a BITMAPINFOHEADER with the height doubled,
// 32-bit BGRA pixels bottom-up and the 1-bit AND mask, each row padded to 32 bits.
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ui/common/application_icon.h"

namespace {

constexpr int kSize = 32;
// The tip of the index finger: where the pointer points.
constexpr QPoint kHotSpot(11, 1);

void PutWord(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

void PutLong(QByteArray& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.append(static_cast<char>((value >> shift) & 0xff));
    }
}

// A finger standing up from y = bottom, rounded at the top.
QPainterPath Finger(qreal left, qreal right, qreal top, qreal bottom) {
    const qreal radius = (right - left) / 2;
    QPainterPath path;
    path.moveTo(left, bottom);
    path.lineTo(left, top + radius);
    path.arcTo(QRectF(left, top, right - left, 2 * radius), 180, -180);
    path.lineTo(right, bottom);
    path.closeSubpath();
    return path;
}

QImage DrawHand() {
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);

    // The outline runs through the middle of the pen, so edges land on pixel centres.
    QPainterPath hand;
    hand.setFillRule(Qt::WindingFill);
    hand.addPath(Finger(8.5, 13.5, 0.5, 17));    // index finger, pointing up
    hand.addPath(Finger(13.5, 17.5, 9.5, 18));   // middle finger, folded
    hand.addPath(Finger(17.5, 21.5, 10.5, 19));  // ring finger
    hand.addPath(Finger(21.5, 25.0, 12.5, 20));  // little finger
    QPainterPath palm;
    palm.addRoundedRect(QRectF(8.5, 15.5, 16.5, 13.0), 3.5, 3.5);
    hand.addPath(palm);
    // The thumb rests against the side of the palm, bent up towards the index finger.
    QPainterPath thumb;
    thumb.moveTo(9.0, 24.0);
    thumb.cubicTo(7.0, 22.5, 4.2, 19.5, 3.6, 17.6);
    thumb.cubicTo(3.0, 15.6, 5.2, 14.4, 6.6, 15.6);
    thumb.cubicTo(7.6, 16.5, 8.5, 17.5, 9.0, 18.0);
    thumb.closeSubpath();
    hand.addPath(thumb);
    // The cuff below the hand.
    QPainterPath cuff;
    cuff.addRect(QRectF(10.5, 27.5, 12.5, 2.0));
    hand.addPath(cuff);
    hand = hand.simplified();

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // One clear row above the fingertip: the hot spot sits on the tip's outline.
    painter.translate(0, 1);
    const QColor ink(0x1d, 0x23, 0x2b);

    // A soft shadow down and to the right keeps the hand visible on white backgrounds.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 56));
    painter.drawPath(hand.translated(1.0, 1.0));

    painter.setPen(QPen(ink, 1.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::white);
    painter.drawPath(hand);

    // The creases between the folded fingers, and the cuff's seam.
    painter.setPen(QPen(ink, 1.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(13.5, 12.5), QPointF(13.5, 16.5));
    painter.drawLine(QPointF(17.5, 13.0), QPointF(17.5, 17.0));
    painter.drawLine(QPointF(21.5, 15.0), QPointF(21.5, 18.0));
    painter.setPen(QPen(ink, 1.25));
    painter.drawLine(QPointF(10.5, 27.5), QPointF(23.0, 27.5));
    painter.end();
    return image;
}

// The image in the .cur format with the given hot spot.
QByteArray CursorFile(const QImage& source, QPoint hotSpot) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    const int maskStride = (width + 31) / 32 * 4;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(width) * height * 4;
    const std::uint32_t maskBytes = static_cast<std::uint32_t>(maskStride) * height;
    constexpr std::uint32_t kInfoHeaderBytes = 40;
    constexpr std::uint32_t kImageOffset = 6 + 16;

    QByteArray out;
    // ICONDIR
    PutWord(out, 0);
    PutWord(out, 2);
    PutWord(out, 1);
    // ICONDIRENTRY: a size of 256 is written as 0.
    out.append(static_cast<char>(width & 0xff));
    out.append(static_cast<char>(height & 0xff));
    out.append('\0');  // colours in the palette
    out.append('\0');  // reserved
    PutWord(out, hotSpot.x());
    PutWord(out, hotSpot.y());
    PutLong(out, kInfoHeaderBytes + pixelBytes + maskBytes);
    PutLong(out, kImageOffset);
    // BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
    PutLong(out, kInfoHeaderBytes);
    PutLong(out, static_cast<std::uint32_t>(width));
    PutLong(out, static_cast<std::uint32_t>(height) * 2);
    PutWord(out, 1);   // planes
    PutWord(out, 32);  // bits per pixel
    PutLong(out, 0);   // no compression
    PutLong(out, pixelBytes + maskBytes);
    PutLong(out, 0);  // horizontal resolution
    PutLong(out, 0);  // vertical resolution
    PutLong(out, 0);  // colours used
    PutLong(out, 0);  // important colours
    // Colour rows, bottom row first, BGRA; fully transparent pixels are black.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = image.pixel(x, y);
            const bool clear = qAlpha(pixel) == 0;
            out.append(static_cast<char>(clear ? 0 : qBlue(pixel)));
            out.append(static_cast<char>(clear ? 0 : qGreen(pixel)));
            out.append(static_cast<char>(clear ? 0 : qRed(pixel)));
            out.append(static_cast<char>(qAlpha(pixel)));
        }
    }
    // AND mask rows, bottom row first: a set bit leaves the screen as it is.
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < width; ++x) {
            if (qAlpha(image.pixel(x, y)) == 0) {
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out.append(row);
    }
    return out;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "make_assets: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

// The icon in the hicolor theme's layout.
bool WriteIcons(const QString& folder, const QString& name) {
    const QDir theme(QDir(folder).filePath(QStringLiteral("hicolor")));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString apps = QStringLiteral("%1x%1/apps").arg(size);
        const QString path =
            theme.filePath(apps + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!QDir().mkpath(theme.filePath(apps))) {
            std::fprintf(stderr, "make_assets: cannot create %s\n",
                         qPrintable(theme.filePath(apps)));
            return false;
        }
        if (!tessaloom::ApplicationIconImage(size).save(path, "PNG")) {
            std::fprintf(stderr, "make_assets: cannot write %s\n", qPrintable(path));
            return false;
        }
    }
    const QString scalable = theme.filePath(QStringLiteral("scalable/apps"));
    if (!QDir().mkpath(scalable)) {
        std::fprintf(stderr, "make_assets: cannot create %s\n", qPrintable(scalable));
        return false;
    }
    return WriteFile(QDir(scalable).filePath(name + QStringLiteral(".svg")),
                     tessaloom::ApplicationIconSvg(256));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--icons") == 0) {
        return WriteIcons(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_assets FOLDER\n       make_assets --icons FOLDER NAME\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "make_assets: cannot create %s\n", argv[1]);
        return 1;
    }
    const QString cursorPath = QDir(folder).filePath(QStringLiteral("HAND-M.CUR"));
    return WriteFile(cursorPath, CursorFile(DrawHand(), kHotSpot)) ? 0 : 1;
}
