/*
 * Measures how far two pictures differ pixel by pixel and turns the result into a yes or no with a
 * readable reason. CompareImages counts on premultiplied ARGB copies of both pictures.
 * ImageFilesMatch decodes two files, calls it with the default tolerance and reports the first
 * problem it meets: a decode failure, then a size mismatch, then pixels beyond the tolerance.
 */
#include "tools/skin-images/image_compare.h"

#include <algorithm>
#include <cstdlib>

SImageDifference CompareImages(const QImage& imgA, const QImage& imgB, int nTolerance) {
    SImageDifference diff;
    // A size mismatch returns at once, so the count, the largest step and ptFirst stay zero and
    // only bSameSize carries meaning.
    if (imgA.size() != imgB.size()) {
        diff.bSameSize = false;
        return diff;
    }
    const QImage a = imgA.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = imgB.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < a.height(); ++y) {
        const auto* pA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The step is the largest of the four channel differences: red off by 3 and alpha off
            // by 1 gives 3, beyond the default tolerance of 2.
            const int nStep =
                std::max({std::abs(qRed(pA[x]) - qRed(pB[x])), std::abs(qGreen(pA[x]) - qGreen(pB[x])),
                          std::abs(qBlue(pA[x]) - qBlue(pB[x])), std::abs(qAlpha(pA[x]) - qAlpha(pB[x]))});
            diff.nLargestStep = std::max(diff.nLargestStep, nStep);
            if (nStep > nTolerance) {
                // Only the first offending pixel in row order is kept; later ones just raise the
                // count.
                if (diff.nPixelsOff == 0) {
                    diff.ptFirst = QPoint(x, y);
                }
                ++diff.nPixelsOff;
            }
        }
    }
    return diff;
}

bool ImageFilesMatch(const QString& strA, const QString& strB, QString& strWhy) {
    const QImage imgA(strA);
    const QImage imgB(strB);
    if (imgA.isNull() || imgB.isNull()) {
        // When neither file decodes, only the first path is named.
        strWhy = QStringLiteral("cannot decode %1").arg(imgA.isNull() ? strA : strB);
        return false;
    }
    const SImageDifference diff = CompareImages(imgA, imgB);
    if (!diff.bSameSize) {
        strWhy = QStringLiteral("sizes differ: %1x%2 against %3x%4")
                     .arg(imgA.width())
                     .arg(imgA.height())
                     .arg(imgB.width())
                     .arg(imgB.height());
        return false;
    }
    if (diff.nPixelsOff != 0) {
        strWhy = QStringLiteral("%1 pixels differ by more than %2 levels (up to %3), first at %4,%5")
                     .arg(diff.nPixelsOff)
                     .arg(kPixelTolerance)
                     .arg(diff.nLargestStep)
                     .arg(diff.ptFirst.x())
                     .arg(diff.ptFirst.y());
        return false;
    }
    return true;
}
