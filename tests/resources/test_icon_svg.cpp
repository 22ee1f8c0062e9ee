// The scalable icon shows the same mark as the raster icons: the SVG the image generator writes,
// rendered at each hicolor size, against the raster drawing of that size.
#include "tools/skin-images/skin_images.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>

namespace {

QImage RenderSvg(const QByteArray& svg, int nSize) {
    QImage img(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        return {};
    }
    QPainter painter(&img);
    renderer.render(&painter);
    painter.end();
    return img;
}

/// Share of pixels whose premultiplied channels differ by more than `nLevels` somewhere.
double ShareOff(const QImage& imgA, const QImage& imgB, int nLevels) {
    const QImage a = imgA.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = imgB.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int nOff = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > nLevels || std::abs(qGreen(p) - qGreen(q)) > nLevels ||
                std::abs(qBlue(p) - qBlue(q)) > nLevels || std::abs(qAlpha(p) - qAlpha(q)) > nLevels) {
                ++nOff;
            }
        }
    }
    return double(nOff) / (a.width() * a.height());
}

QByteArray Replaced(QByteArray svg, const char* pszFrom, const char* pszTo) {
    return svg.replace(pszFrom, pszTo);
}

struct SvgCase {
    const char* pszName;
    std::function<QByteArray()> svg;
    bool bSameMark;
};

const SvgCase kCases[] = {
    {"AsGenerated", [] { return LogoSvg(); }, true},
    // Arcs bent the wrong way, a recoloured tile, a dock moved up: each a plausible slip.
    {"ArcsTurnedDown", [] { return Replaced(LogoSvg(), " 0 0 0 ", " 0 0 1 "); }, false},
    {"TileRecoloured", [] { return Replaced(LogoSvg(), "#38bdf8", "#f83838"); }, false},
    {"DockMoved", [] { return Replaced(LogoSvg(), "y=\"10.500\"", "y=\"6.500\""); }, false},
};

void PrintTo(const SvgCase& c, std::ostream* os) {
    *os << c.pszName;
}

class IconSvgTest : public ::testing::TestWithParam<SvgCase> {};

TEST_P(IconSvgTest, ShowsTheRasterMarkAtEveryThemeSize) {
    const SvgCase& c = GetParam();
    for (const int nSize : {48, 64, 128, 256}) {
        const QImage imgSvg = RenderSvg(c.svg(), nSize);
        ASSERT_FALSE(imgSvg.isNull()) << "the SVG does not parse";
        // Edges are antialiased differently by the two renderers; the shapes and colours must agree.
        const double dShare = ShareOff(imgSvg, DrawLogo(nSize), 48);
        if (c.bSameMark) {
            EXPECT_LT(dShare, 0.02) << nSize << " px";
        } else {
            EXPECT_GT(dShare, 0.05) << nSize << " px";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Icon, IconSvgTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SvgCase>& paramInfo) {
                             return paramInfo.param.pszName;
                         });

} // namespace
