// Draws the skin's pictures into a folder (by default resources/images of the source tree):
//   roamdock-skin-images [output folder]
// or tells whether two picture files show the same pixels within a couple of levels:
//   roamdock-skin-images --compare <picture> <picture>
#include "tools/skin-images/image_compare.h"
#include "tools/skin-images/skin_images.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

namespace {

bool SaveImage(const QImage& img, const QDir& dirOut, const char* pszName, const char* pszFormat) {
    const QString strPath = dirOut.filePath(QString::fromLatin1(pszName));
    if (!img.save(strPath, pszFormat)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets QGuiApplication start without a display; a platform already set
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // --compare exits 0 on a match, 1 when the pictures differ or a file cannot be decoded, and 2
    // when it is not given exactly two paths.
    if (argc > 1 && qstrcmp(argv[1], "--compare") == 0) {
        if (argc != 4) {
            std::fprintf(stderr, "usage: %s --compare <picture> <picture>\n", argv[0]);
            return 2;
        }
        QString strWhy;
        if (!ImageFilesMatch(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), strWhy)) {
            std::fprintf(stderr, "%s\n", qPrintable(strWhy));
            return 1;
        }
        return 0;
    }
    // Any other first argument is taken as the output folder; without one, ROAMDOCK_IMAGE_DIR is
    // used.
    const QString strOut = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ROAMDOCK_IMAGE_DIR);
    QDir dirOut(strOut);
    // mkpath creates the folder and any missing parents, and it also succeeds when the folder
    // already exists.
    if (!dirOut.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(strOut));
        return 1;
    }

    // The background is kept in a variable because the BMP region bitmap is derived from the same
    // pixels.
    const QImage imgBackground = DrawDialogBackground();
    bool bOk = SaveImage(imgBackground, dirOut, "SearchDevice_BlackGround.png", "PNG");
    // SaveImage is called before "&& bOk", so every picture is still written after an earlier
    // failure, and bOk records whether any write failed.
    bOk = SaveImage(MakeRegionBitmap(imgBackground), dirOut, "SearchDevice_BlackGround.bmp", "BMP") && bOk;
    bOk = SaveImage(DrawStatusBrush(), dirOut, "Brush.png", "PNG") && bOk;
    bOk = SaveImage(DrawLogo(16), dirOut, "logo.png", "PNG") && bOk;
    bOk = SaveImage(DrawHeaderBackground(), dirOut, "headerbackground.png", "PNG") && bOk;
    bOk = SaveImage(DrawHeaderDivider(), dirOut, "headerclip.png", "PNG") && bOk;
    bOk = SaveImage(DrawCloseStrip(), dirOut, "close.png", "PNG") && bOk;
    bOk = SaveImage(DrawButtonStrip(), dirOut, "ButtonMax.png", "PNG") && bOk;
    bOk = SaveImage(DrawLogo(32), dirOut, "roamdock.png", "PNG") && bOk;
    // The desktop's icon theme: hicolor sizes and the scalable mark.
    for (const int nSize : {48, 64, 128, 256}) {
        const QByteArray strName = "roamdock-" + QByteArray::number(nSize) + ".png";
        bOk = SaveImage(DrawLogo(nSize), dirOut, strName.constData(), "PNG") && bOk;
    }
    const QByteArray svg = LogoSvg();
    QFile fileSvg(dirOut.filePath(QStringLiteral("roamdock.svg")));
    // A short write counts as a failure, the same as a file that cannot be opened.
    if (!fileSvg.open(QIODevice::WriteOnly | QIODevice::Truncate) || fileSvg.write(svg) != svg.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(fileSvg.fileName()));
        bOk = false;
    }
    return bOk ? 0 : 1;
}
