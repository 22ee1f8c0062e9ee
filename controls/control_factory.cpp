/*
 * Turns each control record of a layout into a live child widget. CreateLayoutControls makes one
 * pass over the frame's record map per control class. Each pass builds the widget under pParent
 * and runs PrepareControl for the shared colours, id, name, rectangle and style visibility. It
 * then runs that class's own steps (image strip, caption, tool tip, or list font and header) and
 * then PlaceControl. Last, InsertControl hands the widget to ButtonMap, StaticMap or ListMap.
 */
#include "controls/control_factory.h"

#include "controls/buttons.h"
#include "controls/list_ctrls.h"
#include "controls/task_list.h"
#include "controls/text_ctrls.h"

#include <QPalette>

namespace {

// Bits that CreateControls tests one by one; each set bit switches on one configuration step for
// that class.
enum CreatorFlags {
    HasImageStrip = 1,
    HasCaption = 2,
    HasToolTip = 4,
};

// Layout rectangles store edges while Qt wants a size: left 10, right 110 gives width 100.
QRect RecordRect(const LayoutRect& rc) {
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

/// The control goes into its map; one still held under that id (the maps are normally empty here)
/// is deleted rather than left behind on the dialog.
void InsertControl(LayoutControlMap& map, int nCtrlID, QWidget* pCtrl) {
    auto it = map.find(nCtrlID);
    if (it != map.end()) {
        delete it->second.data();
        it->second = pCtrl;
        return;
    }
    map.emplace(nCtrlID, pCtrl);
}

/// The steps every control shares before its own configuration: colours, paint mode, and the
/// child window with its id, class name and rectangle.
void PrepareControl(QWidget* pCtrl, CBasicPropertyFrame& props, const ControlRecord& record,
                    QWidget* pParent) {
    props.SetFillColor(record.CtrlBGColor);
    props.SetBorderColor(record.CtrlBorderColor);
    props.m_nPaintMode = record.CtrlPaintMode;
    pCtrl->setObjectName(record.CtrlClass);
    // This id is what the controls later report in their signals, read back through GetDlgCtrlID.
    SetDlgCtrlID(pCtrl, record.CtrlID);
    pCtrl->setGeometry(RecordRect(record.CtrlPos));
    if (pParent != nullptr) {
        // Only a first guess: PlaceControl later replaces it with the record's show command.
        pCtrl->setVisible((record.CtrlStyle & WS_VISIBLE) != 0);
    }
}

/// Final placement and the show command: 0 hides, anything else shows. Without a parent there is
/// no child window to show.
void PlaceControl(QWidget* pCtrl, const ControlRecord& record, QWidget* pParent) {
    // Set again after the class's own steps, so the control ends at the record's rectangle.
    pCtrl->setGeometry(RecordRect(record.CtrlPos));
    if (pParent != nullptr) {
        // This overrides the WS_VISIBLE state from PrepareControl: a record with that style bit
        // but SW_HIDE ends hidden.
        pCtrl->setVisible(record.CtrlShow != SW_HIDE);
    }
    pCtrl->update();
}

// All five configuration calls are compiled for every TCtrl, whatever the flags. So each class
// passed here must provide LoadImageStrip, SetCaption, SetCaptionFont, SetCaptionColor and
// CreateToolTip.
template <typename TCtrl>
void CreateControls(CBasicLayoutFrame& frame, QWidget* pParent, const char* pszClass, int nFlags,
                    LayoutControlMap& map) {
    const QString strClass = QString::fromLatin1(pszClass);
    for (const auto& [nCtrlID, record] : frame.m_record.controlMap) {
        // Only an exact match of the class text counts. Every call scans the whole map, so the
        // nine classes mean nine passes over it.
        if (record.CtrlClass != strClass) {
            continue;
        }
        auto* pCtrl = new TCtrl(pParent);
        PrepareControl(pCtrl, *pCtrl, record, pParent);
        if ((nFlags & HasImageStrip) != 0) {
            pCtrl->LoadImageStrip(record.CtrlBGPath, record.CtrlBGStatusCount, 0, 0);
        }
        if ((nFlags & HasCaption) != 0) {
            pCtrl->SetCaption(record.CtrlText, record.CtrlTextOffSet.x, record.CtrlTextOffSet.y);
            pCtrl->SetCaptionFont(record.CtrlFont, record.CtrlFontSize);
            pCtrl->SetCaptionColor(record.CtrlTextColor);
        }
        if ((nFlags & HasToolTip) != 0) {
            pCtrl->CreateToolTip(pCtrl, record.CtrlDiscrip);
        }
        PlaceControl(pCtrl, record, pParent);
        InsertControl(map, nCtrlID, pCtrl);
    }
}

void CreateStandardListCtrls(CBasicLayoutFrame& frame, QWidget* pParent) {
    const QString strClass = QStringLiteral("StandardListCtrl");
    for (const auto& [nCtrlID, record] : frame.m_record.controlMap) {
        if (record.CtrlClass != strClass) {
            continue;
        }
        auto* pList = new CStandardListCtrl(pParent);
        PrepareControl(pList, *pList, record, pParent);
        // Called after PrepareControl has copied the record's paint mode, so the frame follows
        // that record's border bit.
        pList->UpdateBorderFrame();
        // Only a report list shows its column header.
        pList->setHeaderHidden((record.CtrlStyle & LVS_REPORT) == 0);
        // A null font leaves the list with its inherited font.
        if (QFont* pFont = frame.CreateLayoutFont(record.CtrlFont, record.CtrlFontSize)) {
            pList->setFont(*pFont);
        }
        QPalette pal = pList->palette();
        // Row text takes the record's colour; the header's colour is left unchanged here.
        pal.setColor(QPalette::Text, QColor::fromRgba(ColorRefToArgb(record.CtrlTextColor)));
        pList->setPalette(pal);
        PlaceControl(pList, record, pParent);
        InsertControl(frame.ListMap, nCtrlID, pList);
    }
}

void CreateShowTaskListCtrls(CBasicLayoutFrame& frame, QWidget* pParent) {
    const QString strClass = QStringLiteral("ShowTaskListCtrl");
    for (const auto& [nCtrlID, record] : frame.m_record.controlMap) {
        if (record.CtrlClass != strClass) {
            continue;
        }
        auto* pList = new CShowTaskListCtrl(pParent);
        PrepareControl(pList, *pList, record, pParent);
        pList->UpdateBorderFrame();
        // The status icon strip.
        pList->LoadImageStrip(record.CtrlBGPath, record.CtrlBGStatusCount, 0, 0);
        PlaceControl(pList, record, pParent);
        InsertControl(frame.ListMap, nCtrlID, pList);
    }
}

} // namespace

// Children created later stack above earlier siblings. Where rectangles overlap, lists therefore
// cover text and image controls, which in turn cover buttons.
void CreateLayoutControls(CBasicLayoutFrame& frame, QWidget* pParent) {
    CreateControls<CStandardButton>(frame, pParent, "StandardButton", HasImageStrip | HasCaption,
                                    frame.ButtonMap);
    CreateControls<CRadioBoxButton>(frame, pParent, "RadioBoxButton", HasImageStrip | HasCaption,
                                    frame.ButtonMap);
    CreateControls<CCheckBoxButton>(frame, pParent, "CheckBoxButton", HasImageStrip | HasCaption,
                                    frame.ButtonMap);
    CreateControls<CDriftButton>(frame, pParent, "DriftButton", HasImageStrip | HasCaption | HasToolTip,
                                 frame.ButtonMap);
    CreateControls<CShowTextCtrl>(frame, pParent, "ShowTextCtrl", HasCaption, frame.StaticMap);
    CreateControls<CShowImageCtrl>(frame, pParent, "ShowImageCtrl", HasImageStrip, frame.StaticMap);
    CreateControls<CShowTextImageCtrl>(frame, pParent, "ShowTextImageCtrl", HasImageStrip | HasCaption,
                                       frame.StaticMap);
    CreateStandardListCtrls(frame, pParent);
    CreateShowTaskListCtrls(frame, pParent);
}
