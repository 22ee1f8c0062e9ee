/*
 * Reads one dialog of a layout file into a DialogRecord in two passes. A streaming pass
 * (IsAcceptableDocument) checks nesting depth, entity declarations and well-formedness, and only
 * after it passes is a DOM built and walked. ReadLayoutDocument resets the record first, so every
 * refusal leaves it at its defaults. Each DialogInfo with a matching DialogID adds its texts, the
 * controls under its mode element (ReadModeElement) and its strings (ReadStrings). For a repeated
 * id or StringID, the first entry is kept.
 */
#include "skin/layout_reader.h"

#include "platform/data_folder.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QXmlStreamReader>

namespace {

/// True for a document type declaration that declares entities of any kind (general, parameter,
/// internal or external). Layouts never need one, and every expansion is text the file did not
/// hold literally: refusing them all keeps a small file from growing into a large record.
bool DeclaresEntities(const QXmlStreamReader& reader) {
    // The raw DTD text is searched as well, so a declaration is refused even when
    // entityDeclarations() reports none.
    return !reader.entityDeclarations().isEmpty() || reader.text().contains(QLatin1String("<!ENTITY"));
}

/// Well-formed, no deeper than kMaxLayoutDepth, and without entity declarations. Runs before the
/// DOM is built, because the DOM frees its tree recursively and a hostile nesting depth would
/// exhaust the stack.
bool IsAcceptableDocument(const QByteArray& content) {
    QXmlStreamReader reader(content);
    // Counts open elements: the root alone is depth 1, so with kMaxLayoutDepth at 64 the 65th
    // nested start tag is refused.
    int nDepth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++nDepth > kMaxLayoutDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --nDepth;
            break;
        case QXmlStreamReader::DTD:
            if (DeclaresEntities(reader))
                return false;
            break;
        default:
            break;
        }
    }
    // atEnd() also turns true when the reader stops on an error, so a truncated or malformed
    // document ends the loop and is refused here.
    return !reader.hasError();
}

// Example: root "/data" and "\Picture\a.bmp" give "/data/Picture/a.bmp"; an empty attribute yields
// the root itself, not an empty path.
QString ResolveWithRoot(const QString& strRoot, const QString& strLayoutPath) {
    QString strRelative = strLayoutPath;
    strRelative.replace(u'\\', u'/');
    return strRoot + strRelative;
}

void ReadModeElement(DialogRecord& record, const QDomElement& mode) {
    const QString strRoot = SharedDataRoot();
    record.DialogBGPath = ResolveWithRoot(strRoot, mode.attribute(QStringLiteral("DialogBGPath")));
    record.DialogBGColorText = mode.attribute(QStringLiteral("DialogBGColor"));
    // Missing or malformed colour text leaves the colour at its reset value 0; the raw text is
    // kept next to it either way.
    ParseColorText(record.DialogBGColorText, record.DialogBGColor);
    record.DlgPaintMode = ParseIntText(mode.attribute(QStringLiteral("DlgPaintMode")));
    ParsePointText(mode.attribute(QStringLiteral("DlgTextOffSet")), record.DlgTextOffSet);
    record.DlgTextColorText = mode.attribute(QStringLiteral("DlgTextColor"));
    ParseColorText(record.DlgTextColorText, record.DlgTextColor);
    record.DialogFont = mode.attribute(QStringLiteral("DialogFont"));
    record.DialogFontSize = ParseIntText(mode.attribute(QStringLiteral("DialogFontSize")));
    ParseRectText(mode.attribute(QStringLiteral("DialogPos")), record.DialogPos);

    // elementsByTagName matches CtrlInfo at any depth below the mode element, in document order,
    // not only direct children.
    const QDomNodeList controls = mode.elementsByTagName(QStringLiteral("CtrlInfo"));
    for (int i = 0; i < controls.size(); ++i) {
        const QDomElement info = controls.item(i).toElement();
        ControlRecord control;
        ResetControlRecord(control);
        control.CtrlID = ParseIntText(info.attribute(QStringLiteral("CtrlID")));
        control.CtrlBGPath = ResolveWithRoot(strRoot, info.attribute(QStringLiteral("CtrlBGPath")));
        control.CtrlBGStatusCount = ParseIntText(info.attribute(QStringLiteral("CtrlBGStatusCount")));
        control.CtrlBGColorText = info.attribute(QStringLiteral("CtrlBGColor"));
        ParseColorText(control.CtrlBGColorText, control.CtrlBGColor);
        control.CtrlBorderColorText = info.attribute(QStringLiteral("CtrlBorderColor"));
        ParseColorText(control.CtrlBorderColorText, control.CtrlBorderColor);
        control.CtrlPaintMode = ParseIntText(info.attribute(QStringLiteral("CtrlPaintMode")));
        control.CtrlClass = info.attribute(QStringLiteral("CtrlClass"));
        control.CtrlStyle = ParseStyleText(info.attribute(QStringLiteral("CtrlStyle")));
        control.CtrlPosType = ParseIntText(info.attribute(QStringLiteral("CtrlPosType")));
        ParseRectText(info.attribute(QStringLiteral("CtrlPos")), control.CtrlPos);
        control.CtrlShow = ParseIntText(info.attribute(QStringLiteral("CtrlShow")));
        control.CtrlText = info.attribute(QStringLiteral("CtrlText"));
        ParsePointText(info.attribute(QStringLiteral("CtrlTextOffSet")), control.CtrlTextOffSet);
        control.CtrlTextColorText = info.attribute(QStringLiteral("CtrlTextColor"));
        ParseColorText(control.CtrlTextColorText, control.CtrlTextColor);
        control.CtrlFont = info.attribute(QStringLiteral("CtrlFont"));
        control.CtrlFontSize = ParseIntText(info.attribute(QStringLiteral("CtrlFontSize")));
        control.CtrlDiscrip = info.attribute(QStringLiteral("CtrlDiscrip"));
        // emplace never replaces: the first control with an id wins.
        record.controlMap.emplace(control.CtrlID, control);
    }
}

void ReadStrings(DialogRecord& record, const QDomElement& dialog) {
    // Strings are gathered from anywhere under the DialogInfo, mode elements included, whatever
    // strMode is; emplace keeps the first value of a repeated StringID.
    const QDomNodeList strings = dialog.elementsByTagName(QStringLiteral("StringInfo"));
    for (int i = 0; i < strings.size(); ++i) {
        const QDomElement info = strings.item(i).toElement();
        record.stringMap.emplace(info.attribute(QStringLiteral("StringID")),
                                 info.attribute(QStringLiteral("StringValue")));
    }
}

} // namespace

int32_t ReadLayoutDocument(DialogRecord& record, const QByteArray& content, int32_t nDialogID,
                           const QString& strMode) {
    ResetDialogRecord(record);
    // The streaming check runs before setContent, so no DOM is ever built for a too-deep or
    // entity-declaring document.
    if (content.size() > kMaxLayoutFileSize || !IsAcceptableDocument(content))
        return 1;
    QDomDocument document;
    if (!document.setContent(content))
        return 1;

    const QDomElement root = document.documentElement();
    // Any root other than WindowInformation returns with the record reset.
    if (root.tagName() != QLatin1String("WindowInformation"))
        return 1;
    // Every matching DialogInfo is read, not only the first: a later one overwrites DialogText,
    // DialogDiscrip and the mode fields, while its controls and strings are added only for ids not
    // yet present.
    for (QDomElement dialog = root.firstChildElement(QStringLiteral("DialogInfo")); !dialog.isNull();
         dialog = dialog.nextSiblingElement(QStringLiteral("DialogInfo"))) {
        if (ParseIntText(dialog.attribute(QStringLiteral("DialogID"))) != nDialogID)
            continue;
        record.DialogID = nDialogID;
        record.DialogText = dialog.attribute(QStringLiteral("DialogText"));
        record.DialogDiscrip = dialog.attribute(QStringLiteral("DialogDiscrip"));
        // An empty name would select any first child element.
        const QDomElement mode = strMode.isEmpty() ? QDomElement() : dialog.firstChildElement(strMode);
        if (!mode.isNull())
            ReadModeElement(record, mode);
        ReadStrings(record, dialog);
    }
    // Returns 1 on every path, matched or not, so whether a dialog was found shows only in the
    // record's contents.
    return 1;
}

int32_t ReadLayoutFile(DialogRecord& record, const QString& strPath, int32_t nDialogID,
                       const QString& strMode) {
    ResetDialogRecord(record);
    // An empty path is the only case that returns 0, and the record is still reset.
    if (strPath.isEmpty())
        return 0;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // One byte past the limit is enough to tell an oversized file; the whole file is read before parsing.
    const QByteArray content = file.read(kMaxLayoutFileSize + 1);
    if (content.size() > kMaxLayoutFileSize)
        return 1;
    return ReadLayoutDocument(record, content, nDialogID, strMode);
}
