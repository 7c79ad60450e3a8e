// The built-in image set. Nothing here calls Q_INIT_RESOURCE: the images must already be registered when
// main() starts, as they are for the panel itself.

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QtEndian>
#include <QtTest>

namespace
{
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// What readPng could establish. The other fields may already be filled when ok is false, for
// example in a file cut off after IHDR, so check ok before relying on them.
struct PngHeader {
    bool ok = false;
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    QList<QByteArray> chunks; // chunk types in file order
};

// Walks the chunk list without trusting any length field to stay inside the data.
PngHeader readPng(const QByteArray &data)
{
    PngHeader h;
    if (!data.startsWith(pngSignature))
        return h;
    int pos = pngSignature.size();
    // A chunk takes 12 bytes besides its data: length, type and checksum at 4 each. With fewer
    // left there is no further chunk, and the length and type can be read without another check.
    while (pos + 12 <= data.size()) {
        const quint32 length = qFromBigEndian<quint32>(data.constData() + pos);
        const QByteArray type = data.mid(pos + 4, 4);
        // The loop condition keeps the subtraction from going below zero, and nothing is added to
        // length, so a huge value cannot wrap past the test. With 20 bytes left, a length of 8
        // fits and 9 ends the walk with ok still false.
        if (length > quint32(data.size() - pos - 12))
            return h;
        // An IHDR of another length is still listed in chunks but leaves width and height at 0,
        // which then fails the size comparison.
        if (type == "IHDR" && length == 13) {
            const char *p = data.constData() + pos + 8;
            h.width = qFromBigEndian<quint32>(p);
            h.height = qFromBigEndian<quint32>(p + 4);
            h.bitDepth = quint8(p[8]);
            h.colourType = quint8(p[9]);
        }
        h.chunks << type;
        // The cast cannot overflow, since length was checked against the data size. The checksum
        // is stepped over, not verified.
        pos += 12 + int(length);
        if (type == "IEND") {
            // Only reaching IEND can set ok, so a file that ends early counts as incomplete even
            // if its header was read.
            h.ok = !h.chunks.isEmpty() && h.chunks.first() == "IHDR";
            return h;
        }
    }
    return h;
}

// The values are those of the colour type byte in IHDR, so a table entry compares directly with
// PngHeader::colourType.
enum ColourType { Palette = 3, Rgba = 6 };
} // namespace

// Qt Test runs each slot once per row of the _data slot with the same name. Two tests share
// imageTable, so a new image is entered there once and gets both checks, plus its name in the
// expected list of setHoldsExactlyTheTenFiles.
class tst_Images : public QObject
{
    Q_OBJECT

private slots:
    void setHoldsExactlyTheTenFiles();
    void loadsAtItsSizeWithTransparency_data() { imageTable(); }
    void loadsAtItsSizeWithTransparency();
    void storedAsWholeUncompressedPng_data() { imageTable(); }
    void storedAsWholeUncompressedPng();
    void pathOutsideTheSetGivesEmptyPixmap_data();
    void pathOutsideTheSetGivesEmptyPixmap();
    void smallCopyIsTheOriginalAsDrawn_data();
    void smallCopyIsTheOriginalAsDrawn();

private:
    static void imageTable();
};

void tst_Images::setHoldsExactlyTheTenFiles()
{
    // QDir::Files leaves out directories, so the copies under small/ do not count. Comparing whole
    // lists catches an extra file as well as a missing one.
    QStringList names = QDir(":/images").entryList(QDir::Files);
    names.sort();
    QStringList expected{"Arrow.png",         "Error.png",        "HelpIcon.png", "LED_Green.png",
                         "LED_Grey.png",      "LED_Red.png",      "Logo.png",     "OK.png",
                         "Sine-Wave Inv.png", "lgplv3-147x51.png"};
    expected.sort();
    QCOMPARE(names, expected);
}

void tst_Images::imageTable()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("colourType");

    QTest::newRow("grey LED") << ":/images/LED_Grey.png" << QSize(300, 300) << int(Rgba);
    QTest::newRow("green LED") << ":/images/LED_Green.png" << QSize(300, 300) << int(Rgba);
    QTest::newRow("red LED") << ":/images/LED_Red.png" << QSize(300, 300) << int(Rgba);
    QTest::newRow("status OK") << ":/images/OK.png" << QSize(256, 256) << int(Rgba);
    QTest::newRow("status error") << ":/images/Error.png" << QSize(512, 512) << int(Rgba);
    QTest::newRow("button arrow") << ":/images/Arrow.png" << QSize(527, 527) << int(Rgba);
    QTest::newRow("help is a palette image") << ":/images/HelpIcon.png" << QSize(527, 550) << int(Palette);
    QTest::newRow("window icon, name with a blank")
        << ":/images/Sine-Wave Inv.png" << QSize(80, 80) << int(Rgba);
    QTest::newRow("maker logo") << ":/images/Logo.png" << QSize(566, 254) << int(Rgba);
    QTest::newRow("licence logo") << ":/images/lgplv3-147x51.png" << QSize(147, 51) << int(Rgba);
}

void tst_Images::loadsAtItsSizeWithTransparency()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    const QPixmap pixmap(path);
    QVERIFY2(!pixmap.isNull(), qPrintable(path));
    QCOMPARE(pixmap.size(), size);
    QVERIFY(pixmap.hasAlphaChannel());

    // hasAlphaChannel speaks only for the format, so the pixels are searched for one that is
    // really clear. The conversion gives 32 bits per pixel, as the QRgb pointer needs; the palette
    // image would otherwise hold indexes.
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    bool clearPixel = false;
    for (int y = 0; y < image.height() && !clearPixel; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width() && !clearPixel; ++x)
            clearPixel = qAlpha(line[x]) == 0;
    }
    QVERIFY2(clearPixel, "no transparent pixel");
}

void tst_Images::storedAsWholeUncompressedPng()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(int, colourType);

    // QResource tells how the data is stored, while QFile hands out the content already unpacked,
    // so compression has to be asked about here.
    const QResource resource(path);
    QVERIFY(resource.isValid());
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
#else
    QVERIFY(!resource.isCompressed());
#endif

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QCOMPARE(qint64(data.size()), resource.size());

    const PngHeader png = readPng(data);
    QVERIFY2(png.ok, "not a complete PNG file");
    QCOMPARE(QSize(int(png.width), int(png.height)), size);
    QCOMPARE(png.bitDepth, 8);
    QCOMPARE(png.colourType, colourType);
    if (colourType == Palette) {
        // palette alpha lives in tRNS, which must come after PLTE and before the image data
        const int trns = png.chunks.indexOf("tRNS");
        // A missing chunk has index -1 and fails too. IHDR, PLTE, tRNS, IDAT gives 1, 2 and 3 and
        // passes; without tRNS the test is -1 > 1.
        QVERIFY2(trns > png.chunks.indexOf("PLTE") && png.chunks.indexOf("PLTE") > 0, "no tRNS after PLTE");
        QVERIFY(trns < png.chunks.indexOf("IDAT"));
    }
}

void tst_Images::pathOutsideTheSetGivesEmptyPixmap_data()
{
    QTest::addColumn<QString>("path");
    // Each row is a near miss of an existing file, so a lookup that became more lenient would show
    // up here.
    QTest::newRow("names are case-sensitive") << ":/images/led_grey.png";
    QTest::newRow("blank is part of the name") << ":/images/Sine-WaveInv.png";
    QTest::newRow("no root-level copy") << ":/LED_Grey.png";
}

void tst_Images::pathOutsideTheSetGivesEmptyPixmap()
{
    QFETCH(QString, path);
    QVERIFY(QPixmap(path).isNull());
}

// The window shows its start-up pictures from copies drawn at the size shown (images/small/, made by
// tools/scale_images.cpp): each must hold exactly what Qt draws from the original at that size.
void tst_Images::smallCopyIsTheOriginalAsDrawn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("icon");

    // The @2x rows name the copy file explicitly and double the size in pixels, 31 to 62 and 16 to
    // 32, while the original stays the same.
    for (const char *led : {"LED_Grey", "OK"}) {
        QTest::addRow("%s in a 31 px label", led) << led << led << QSize(31, 31) << false;
        QTest::addRow("%s for a screen scaled by 2", led)
            << led << led + QString("@2x") << QSize(62, 62) << false;
    }
    for (const char *icon : {"Arrow", "HelpIcon"}) {
        QTest::addRow("%s on a button", icon) << icon << icon << QSize(16, 16) << true;
        QTest::addRow("%s for a screen scaled by 2", icon)
            << icon << icon + QString("@2x") << QSize(32, 32) << true;
    }
}

void tst_Images::smallCopyIsTheOriginalAsDrawn()
{
    QFETCH(QString, name);
    QFETCH(QString, copy);
    QFETCH(QSize, size);
    QFETCH(bool, icon);

    const QString original = ":/images/" + name + ".png";
    // A label scales its picture smoothly to its own size; a button asks its icon for the style's size.
    const QImage drawn =
        icon ? QIcon(original).pixmap(size).toImage()
             : QPixmap(original).toImage().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage loaded = QPixmap(":/images/small/" + copy + ".png").toImage();
    // Images of different formats never compare equal, so both sides are converted first.
    // Premultiplying also turns every fully clear pixel into 0, so a colour hidden under zero
    // alpha makes no difference.
    QVERIFY2(loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
                 drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             "the copy differs from its original: run scale_images again (tools/README.md)");
}

// QTEST_MAIN creates the application object before the tests run; QPixmap cannot be used without
// one.
QTEST_MAIN(tst_Images)
#include "tst_images.moc"
