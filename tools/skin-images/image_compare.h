#pragma once
// Compares two pictures by their decoded pixels. Qt's raster engine may round a blended channel one
// level differently on another CPU, so a committed picture matches a freshly drawn one when every
// premultiplied channel lies within a small tolerance.

#include <QImage>
#include <QPoint>
#include <QString>

/// Levels per channel (0 to 255) by which two pictures may differ and still count as the same.
constexpr int kPixelTolerance = 2;

struct SImageDifference {
    bool bSameSize = true;
    int nPixelsOff = 0;   ///< pixels with a channel beyond the tolerance
    int nLargestStep = 0; ///< the largest channel difference seen
    QPoint ptFirst;       ///< the first pixel beyond the tolerance, in reading order
};

/// Premultiplied comparison, so a nearly transparent pixel's colour cannot dominate the result.
SImageDifference CompareImages(const QImage& imgA, const QImage& imgB, int nTolerance = kPixelTolerance);

/// True when both files decode to pictures within the tolerance; `strWhy` says what differs.
bool ImageFilesMatch(const QString& strA, const QString& strB, QString& strWhy);
