// Every named symbol leaves ink; lines drawn together each stay (a cross
// has both strokes).

#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace orlo;

namespace {

QImage drawn(const QString& name)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SymbolImage::paint(painter, name, QRectF(0, 0, 48, 48), Qt::black);
    return image;
}

bool inked(const QImage& image, QPoint at)
{
    return qAlpha(image.pixel(at)) > 64;
}

} // namespace

class SymbolImageTest : public QObject {
    Q_OBJECT

private slots:
    void everySymbolLeavesInk()
    {
        QVERIFY(!SymbolImage::names().isEmpty());
        for (const QString& name : SymbolImage::names()) {
            const QImage image = drawn(name);
            int ink = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    ink += qAlpha(image.pixel(x, y)) > 64;
            QVERIFY2(ink > 20, qPrintable(name));
        }
    }

    void crossedLinesBothShow()
    {
        // A 24-unit grid drawn at 48 pixels: the strokes of "xmark" run
        // corner to corner through (12, 12) and (24, 24) ...
        const QImage xmark = drawn(QStringLiteral("xmark"));
        QVERIFY(inked(xmark, {16, 16}) && inked(xmark, {32, 16}) && inked(xmark, {16, 32}));
        const QImage plus = drawn(QStringLiteral("plus"));
        QVERIFY(inked(plus, {24, 14}) && inked(plus, {14, 24}));
    }
};

QTEST_MAIN(SymbolImageTest)
#include "tst_SymbolImage.moc"
