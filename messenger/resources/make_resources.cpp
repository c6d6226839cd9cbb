// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the messenger's pictures and writes its arrival sound. The results are committed beside
// this file; run it again only to change them:
//   cmake --build build --target quorrel_resources
//   QT_QPA_PLATFORM=offscreen build/bin/quorrel_resources messenger/resources
//
// Window, button and menu pictures are 16-colour bitmaps on a background of a colour that they do
// not otherwise use, because the window leaves out every pixel of the bottom-left pixel's colour.
// The program icon is drawn in full colour with an alpha channel instead.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cmath>
#include <cstdio>

namespace {

// The 16 colours of the classic VGA palette.
const QList<QRgb> kVga = {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
                          qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
                          qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
                          qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
const QColor kBlack(0, 0, 0), kMaroon(128, 0, 0), kNavy(0, 0, 128), kTeal(0, 128, 128), kSilver(192, 192, 192),
    kGrey(128, 128, 128), kRed(255, 0, 0), kYellow(255, 255, 0), kBlue(0, 0, 255), kGreen(0, 128, 0),
    kWhite(255, 255, 255), kOlive(128, 128, 0);
const QColor kKey(255, 0, 255); // the background, left out when drawn

QString outDir;

class Picture {
public:
    Picture(int w, int h)
        : image(w, h, QImage::Format_RGB32) {
        image.fill(kKey);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    void save(const QString& name) {
        painter.end();
        // The bottom-left pixel decides what is left out, so it must be background.
        image.setPixelColor(0, image.height() - 1, kKey);
        const QImage indexed =
            image.convertToFormat(QImage::Format_Indexed8, kVga, Qt::ThresholdDither | Qt::AvoidDither);
        if (!indexed.save(outDir + "/" + name + ".png"))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
    }
    void rect(int x, int y, int w, int h, const QColor& fill, const QColor& line) {
        painter.fillRect(x, y, w, h, line);
        if (w > 2 && h > 2)
            painter.fillRect(x + 1, y + 1, w - 2, h - 2, fill);
    }
    void fill(int x, int y, int w, int h, const QColor& c) { painter.fillRect(x, y, w, h, c); }
    void line(int x1, int y1, int x2, int y2, const QColor& c, int width = 1) {
        painter.setPen(QPen(c, width, Qt::SolidLine, Qt::SquareCap));
        painter.drawLine(x1, y1, x2, y2);
    }
    void dot(int x, int y, const QColor& c) { image.setPixelColor(x, y, c); }
    void text(const QRect& r, const QString& s, const QColor& c, int px, bool bold = true,
              const QString& family = "Liberation Sans") {
        QFont f(family);
        f.setPixelSize(px);
        f.setBold(bold);
        f.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(f);
        painter.setPen(c);
        painter.drawText(r, Qt::AlignCenter, s);
    }

    QImage image;
    QPainter painter;
};

void envelope(Picture& p, int x, int y, int w, int h, const QColor& body, const QColor& edge) {
    p.rect(x, y, w, h, body, edge);
    p.line(x + 1, y + 1, x + w / 2, y + h / 2, edge);
    p.line(x + w - 2, y + 1, x + w - 1 - w / 2, y + h / 2, edge);
}

void banner() {
    // A bracket down the left side and along the bottom, blue with a thin red core.
    Picture p(512, 384);
    p.fill(3, 5, 20, 5, kBlue);   // stub along the top
    p.fill(3, 5, 8, 58, kBlue);   // stroke down the left side
    p.fill(3, 56, 509, 7, kBlue); // stroke along the bottom
    p.fill(6, 7, 17, 1, kRed);
    p.fill(6, 7, 2, 53, kRed);
    p.fill(6, 59, 506, 1, kRed);
    p.save("banner");
}

void logo() {
    // The maker's mark: a K in a navy diamond with a yellow spark.
    Picture p(28, 25);
    QPolygon diamond({QPoint(13, 0), QPoint(26, 12), QPoint(13, 24), QPoint(0, 12)});
    p.painter.setPen(kNavy);
    p.painter.setBrush(kNavy);
    p.painter.drawPolygon(diamond);
    p.painter.setBrush(Qt::NoBrush);
    p.line(10, 6, 10, 18, kWhite, 2);
    p.line(12, 12, 17, 6, kWhite, 2);
    p.line(12, 12, 17, 18, kWhite, 2);
    p.line(22, 2, 26, 2, kYellow);
    p.line(24, 0, 24, 4, kYellow);
    p.save("logo");
}

void newMark() {
    Picture p(49, 17);
    p.text(QRect(0, 1, 29, 15), "NEW", kRed, 11);
    envelope(p, 30, 3, 18, 12, kWhite, kBlue);
    p.fill(31, 12, 16, 2, kBlue); // a blue envelope: its lower part filled
    p.fill(31, 4, 1, 8, kBlue);
    p.fill(46, 4, 1, 8, kBlue);
    p.save("newmark");
}

void envelope16() {
    Picture p(16, 16);
    envelope(p, 1, 3, 14, 10, kWhite, kNavy);
    p.fill(11, 4, 3, 3, kRed); // stamp
    p.save("envelope");
}

void folder() {
    Picture p(16, 16);
    p.rect(0, 3, 7, 3, kYellow, kBlack);
    p.rect(0, 5, 14, 10, kOlive, kBlack);
    QPolygon front({QPoint(3, 8), QPoint(15, 8), QPoint(12, 14), QPoint(0, 14)});
    p.painter.setPen(kBlack);
    p.painter.setBrush(kYellow);
    p.painter.drawPolygon(front);
    p.save("folder");
}

void document() {
    Picture p(12, 16);
    p.rect(0, 0, 12, 16, kWhite, kBlack);
    for (int y = 3; y < 14; y += 2)
        p.line(2, y, 9, y, kGrey);
    p.save("document");
}

void redCross() {
    Picture p(13, 10);
    p.line(1, 0, 11, 9, kRed, 2);
    p.line(11, 0, 1, 9, kRed, 2);
    p.save("exit");
}

void questionCircle() {
    Picture p(16, 16);
    p.painter.setPen(kNavy);
    p.painter.setBrush(kBlue);
    p.painter.drawEllipse(0, 0, 15, 15);
    p.text(QRect(0, 0, 16, 16), "?", kWhite, 13);
    p.save("help");
}

void question() {
    Picture p(10, 15);
    p.text(QRect(0, 0, 10, 15), "?", kNavy, 15);
    p.save("question");
}

void computerGlobe() {
    Picture p(16, 16);
    p.rect(0, 1, 11, 9, kTeal, kBlack);
    p.fill(3, 10, 5, 2, kGrey);
    p.rect(1, 12, 9, 3, kSilver, kBlack);
    p.painter.setPen(kNavy);
    p.painter.setBrush(kBlue);
    p.painter.drawEllipse(8, 6, 7, 7);
    p.line(8, 9, 15, 9, kGreen);
    p.line(11, 6, 11, 13, kGreen);
    p.save("online");
}

void webPage() {
    Picture p(16, 16);
    p.rect(1, 0, 14, 16, kWhite, kBlack);
    p.fill(2, 1, 12, 3, kNavy);
    p.fill(3, 6, 4, 4, kBlue);
    p.line(8, 6, 12, 6, kGrey);
    p.line(8, 8, 12, 8, kGrey);
    p.line(3, 11, 12, 11, kGrey);
    p.line(3, 13, 10, 13, kGrey);
    p.save("webpage");
}

void searchDocument() {
    Picture p(16, 16);
    p.rect(0, 0, 10, 13, kWhite, kBlack);
    p.line(2, 3, 7, 3, kGrey);
    p.line(2, 5, 7, 5, kGrey);
    p.painter.setPen(QPen(kBlack, 1));
    p.painter.setBrush(QColor(0, 255, 255));
    p.painter.drawEllipse(5, 5, 6, 6);
    p.line(11, 11, 14, 14, kMaroon, 2);
    p.save("scanner");
}

QImage icon(int size) {
    // A monitor whose blue screen shows a white speech bubble.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, size > 16);
    p.scale(size / 48.0, size / 48.0);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(200, 200, 200));
    p.drawRoundedRect(QRectF(2, 3, 44, 34), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 60, 200));
    p.drawRect(QRectF(6, 7, 36, 26));
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(QRectF(20, 37, 8, 5));
    p.setBrush(QColor(60, 60, 60));
    p.drawRoundedRect(QRectF(11, 41, 26, 5), 2, 2);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(12, 10, 24, 16));
    QPainterPath tail;
    tail.moveTo(17, 22);
    tail.lineTo(14, 30);
    tail.lineTo(23, 24);
    tail.closeSubpath();
    p.drawPath(tail);
    return image;
}

void icons() {
    // 256 px is not built into the program: it is the desktop theme's large icon of the same design.
    for (int size : {16, 32, 48, 256})
        icon(size).save(outDir + QStringLiteral("/quorrel-%1.png").arg(size));
}

// A short two-note chime, 0.2 s, 16-bit mono PCM.
void chime() {
    constexpr int rate = 22050;
    constexpr int samples = rate / 5;
    QByteArray pcm;
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const double frequency = i < samples / 2 ? 880.0 : 1320.0;
        const double envelope = std::exp(-8.0 * std::fmod(t, 0.1)) * std::min(1.0, (samples - i) / 200.0);
        const auto value = qint16(9000.0 * envelope * std::sin(2 * M_PI * frequency * t));
        const auto le = qToLittleEndian(value);
        pcm.append(reinterpret_cast<const char*>(&le), 2);
    }
    auto u32 = [](quint32 v) {
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&v), 4);
    };
    auto u16 = [](quint16 v) {
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&v), 2);
    };
    QByteArray wav = "RIFF" + u32(36 + pcm.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) +
                     u32(rate * 2) + u16(2) + u16(16) + "data" + u32(pcm.size()) + pcm;
    QFile file(outDir + "/message.wav");
    if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size())
        std::fprintf(stderr, "cannot write message.wav\n");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    banner();
    logo();
    newMark();
    envelope16();
    folder();
    document();
    redCross();
    questionCircle();
    question();
    computerGlobe();
    webPage();
    searchDocument();
    icons();
    chime();
    return 0;
}
