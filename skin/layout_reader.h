#pragma once
// Reads one dialog of a layout file (WndLayoutInfo.xml) into a DialogRecord. Hostile files are
// refused whole: too large, too deep, not well-formed or declaring entities leave the record reset.

#include "skin/layout_record.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

/// Reads dialog `nDialogID` in mode `strMode` from the file at `strPath` into `record`.
/// 0 for an empty path, 1 otherwise (also for a missing, unreadable, oversized, malformed or unmatched
/// file, which leave the record reset).
int32_t ReadLayoutFile(DialogRecord& record, const QString& strPath, int32_t nDialogID,
                       const QString& strMode);

/// Layout files above this size are refused (record reset); the shipped ones are a few kilobytes.
constexpr qint64 kMaxLayoutFileSize = 4 * 1024 * 1024;
/// Element nesting deeper than this is refused (record reset); the shipped files nest four deep.
constexpr int kMaxLayoutDepth = 64;

/// ReadLayoutFile on the file's bytes: always 1, with the record reset for content that is too
/// large, too deeply nested or not well-formed.
int32_t ReadLayoutDocument(DialogRecord& record, const QByteArray& content, int32_t nDialogID,
                           const QString& strMode);
