// Draws the copies of the pictures the window shows at start, at the sizes it shows them, into
// resources/images/small/: NAME.png for a scale factor of 1 and NAME@2x.png for scaled screens. Every pixel
// is what Qt itself draws from the original at that size, so the window looks the same whichever it is given,
// while start-up decodes a few hundred pixels instead of 300-527 px originals. Run it again after an original
// changes; tst_images fails until the copies match.
//
//   build/panel/scale_images panel/resources/images
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdio>

namespace
{

struct Copy {
    const char *name;
    QSize shown; // at a scale factor of 1
    bool icon;   // a button icon; otherwise a label that scales its picture to its own size
};

// The window's LED and status labels are 31 px; a push button asks the style's icon size, 16 px.
const Copy copies[] = {
    {"LED_Grey.png", {31, 31}, false},
    {"OK.png", {31, 31}, false},
    {"Arrow.png", {16, 16}, true},
    {"HelpIcon.png", {16, 16}, true},
};

QImage premultiplied(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What Qt draws from the original at `size` device pixels.
QImage asDrawn(const QString &original, const QSize &size, bool icon)
{
    if (icon)
        return premultiplied(QIcon(original).pixmap(size).toImage());
    return premultiplied(
        QPixmap(original).toImage().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// A PNG holds straight alpha, and Qt premultiplies it again when it loads the file. Unpremultiplying and
// premultiplying does not always give the same value back, so each channel takes the straight value that
// premultiplies to exactly the drawn one.
QImage straightAlphaFor(const QImage &drawn)
{
    QImage straight(drawn.size(), QImage::Format_ARGB32);
    for (int y = 0; y < drawn.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(straight.scanLine(y));
        for (int x = 0; x < drawn.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            int channel[3] = {qRed(in[x]), qGreen(in[x]), qBlue(in[x])};
            if (alpha > 0 && alpha < 255) {
                for (int &value : channel) {
                    const int target = value;
                    for (value = 0; value < 255; ++value)
                        if (qRed(qPremultiply(qRgba(value, 0, 0, alpha))) == target)
                            break;
                }
            }
            out[x] = alpha == 0 ? 0 : qRgba(channel[0], channel[1], channel[2], alpha);
        }
    }
    return straight;
}

bool write(const QString &original, const QString &target, const QSize &size, bool icon)
{
    const QImage drawn = asDrawn(original, size, icon);
    if (drawn.isNull() || !straightAlphaFor(drawn).save(target, "PNG")) {
        std::fprintf(stderr, "scale_images: could not draw %s\n", qPrintable(target));
        return false;
    }
    // Loaded the way the window loads it, the copy must give back exactly the drawn pixels.
    if (premultiplied(QPixmap(target).toImage()) != drawn) {
        std::fprintf(stderr, "scale_images: %s does not load back as drawn\n", qPrintable(target));
        return false;
    }
    std::printf("%s: %dx%d\n", qPrintable(target), drawn.width(), drawn.height());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: scale_images IMAGES_DIR (panel/resources/images)\n");
        return 2;
    }
    const QDir images(QString::fromLocal8Bit(argv[1]));
    if (!images.mkpath(QStringLiteral("small")))
        return 1;

    for (const Copy &copy : copies) {
        const QString original = images.filePath(QLatin1String(copy.name));
        const QString base =
            images.filePath(QStringLiteral("small/") + QFileInfo(original).completeBaseName());
        if (!write(original, base + QStringLiteral(".png"), copy.shown, copy.icon) ||
            !write(original, base + QStringLiteral("@2x.png"), copy.shown * 2, copy.icon))
            return 1;
    }
    return 0;
}
