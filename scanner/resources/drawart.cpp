// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the scanner's pictures into the folder given as the first argument. Each is pixel art on
// a key colour that fills the bottom-left corner, since every picture is drawn transparently by the
// colour of its bottom-left pixel; no anti-aliasing, so no edge pixel is a blend with the key.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

const QColor kKey(255, 0, 255);

// The sixteen colours of the classic palette, for the pictures that are 16-colour bitmaps.
QList<QRgb> classicPalette() {
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

QImage canvas(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kKey);
    return image;
}

// An open cardboard box with a large red emblem standing up out of it, drawn on a 48-unit grid.
QImage drawIcon(int size) {
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.scale(size / 48.0, size / 48.0);
    const QPen outline(QColor(64, 32, 0), 0);

    // The back flaps, opened outwards.
    p.setPen(outline);
    p.setBrush(QColor(160, 104, 48));
    p.drawPolygon(QPolygonF({{8, 24}, {2, 16}, {20, 16}, {22, 24}}));
    p.drawPolygon(QPolygonF({{26, 24}, {28, 16}, {46, 16}, {40, 24}}));

    // The emblem: a red diamond with a white bar, rising well above the box.
    p.setBrush(QColor(220, 0, 0));
    p.setPen(QPen(QColor(128, 0, 0), 0));
    p.drawPolygon(QPolygonF({{24, 1}, {38, 17}, {24, 33}, {10, 17}}));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(17, 15, 14, 4));

    // The box itself and its front flaps hanging down.
    p.setPen(outline);
    p.setBrush(QColor(200, 144, 72));
    p.drawRect(QRectF(8, 24, 32, 22));
    p.setBrush(QColor(224, 176, 104));
    p.drawPolygon(QPolygonF({{8, 24}, {3, 31}, {19, 31}, {24, 24}}));
    p.drawPolygon(QPolygonF({{24, 24}, {29, 31}, {45, 31}, {40, 24}}));
    p.setPen(QPen(QColor(128, 80, 32), 0));
    p.drawLine(QPointF(14, 38), QPointF(34, 38));
    return image;
}

// The maker's mark: a teal shield carrying a white K over a navy band.
QImage drawLogo() {
    QImage image = canvas(36, 33);
    QPainter p(&image);
    p.setPen(QPen(QColor(0, 0, 128), 0));
    p.setBrush(QColor(0, 128, 128));
    p.drawPolygon(QPolygon({{2, 1}, {33, 1}, {33, 18}, {17, 31}, {2, 18}}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(3, 20, 30, 3);
    p.setBrush(Qt::white);
    p.drawRect(10, 5, 4, 13);
    p.drawPolygon(QPolygon({{14, 11}, {21, 5}, {26, 5}, {17, 12}, {26, 18}, {21, 18}, {14, 13}}));
    p.setBrush(QColor(255, 255, 0));
    p.drawRect(15, 25, 5, 2);
    p.end();
    return image.convertToFormat(QImage::Format_Indexed8, classicPalette(), Qt::ThresholdDither);
}

// A magnifying glass over a page of text.
QImage drawScanGlyph() {
    QImage image = canvas(16, 16);
    QPainter p(&image);
    p.setPen(QPen(QColor(0, 0, 0), 0));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({{1, 0}, {8, 0}, {11, 3}, {11, 14}, {1, 14}}));
    p.drawLine(8, 0, 8, 3);
    p.drawLine(8, 3, 11, 3);
    p.setPen(QPen(QColor(128, 128, 128), 0));
    for (int y = 5; y <= 11; y += 2)
        p.drawLine(3, y, 8, y);
    p.setPen(QPen(QColor(0, 0, 0), 0));
    p.setBrush(QColor(0, 255, 255));
    p.drawEllipse(QRect(6, 5, 6, 6));
    p.setPen(QPen(QColor(128, 0, 0), 2));
    p.drawLine(12, 11, 14, 13);
    return image;
}

// A computer that wants a sign-in: a screen with a closed yellow padlock in front of it.
QImage drawLockedHost() {
    QImage image = canvas(16, 16);
    QPainter p(&image);
    // The screen and its stand.
    p.setPen(QPen(QColor(0, 0, 0), 0));
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(0, 1, 11, 8);
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(2, 3, 7, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 128, 128));
    p.drawRect(4, 10, 4, 2);
    p.drawRect(2, 12, 8, 1);
    // The padlock: its shackle, then its body with a keyhole.
    p.setPen(QPen(QColor(0, 0, 0), 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(9, 6, 4, 4);
    p.setBrush(QColor(255, 255, 0));
    p.drawRect(7, 9, 8, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0));
    p.drawRect(10, 11, 2, 2);
    return image;
}

bool save(const QImage& image, const QDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "drawart: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    bool ok = true;
    // 256 px is not part of the program: it is the desktop theme's large icon of the same design.
    for (int size : {16, 32, 48, 256})
        ok &= save(drawIcon(size), out, QStringLiteral("icon%1.png").arg(size));
    ok &= save(drawLogo(), out, QStringLiteral("logo.png"));
    ok &= save(drawScanGlyph(), out, QStringLiteral("scan.png"));
    ok &= save(drawLockedHost(), out, QStringLiteral("locked.png"));
    return ok ? 0 : 1;
}
