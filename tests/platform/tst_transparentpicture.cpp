// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/TransparentPicture.h"

#include <QImage>
#include <QTest>

class TestTransparentPicture : public QObject {
    Q_OBJECT
private slots:
    void bottomLeftColourIsNotDrawn() {
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(QColor(0, 128, 128));
        picture.setPixel(1, 1, qRgb(255, 0, 0));
        picture.setPixel(2, 0, qRgb(0, 128, 129)); // close but not equal: stays
        const QImage out = widgets::withTransparentBackground(picture);
        QCOMPARE(qAlpha(out.pixel(0, 2)), 0);
        QCOMPARE(qAlpha(out.pixel(3, 0)), 0);
        QCOMPARE(out.pixel(1, 1), qRgb(255, 0, 0));
        QCOMPARE(out.pixel(2, 0), qRgb(0, 128, 129));
    }

    void keyIsTakenFromBottomLeftNotTopLeft() {
        QImage picture(2, 2, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.setPixel(0, 1, qRgb(0, 0, 0));
        const QImage out = widgets::withTransparentBackground(picture);
        QCOMPARE(qAlpha(out.pixel(0, 1)), 0);
        QCOMPARE(qAlpha(out.pixel(0, 0)), 255);
    }
};

QTEST_MAIN(TestTransparentPicture)
#include "tst_transparentpicture.moc"
