// libFuzzer target: a layout made into controls by the factory, and every control painted, up and
// pressed. Offsets, font sizes, paint modes, cell counts and texts come from the input.
#include "controls/buttons.h"
#include "controls/control_factory.h"
#include "controls/list_ctrls.h"
#include "controls/task_list.h"
#include "controls/text_ctrls.h"
#include "skin/layout_frame.h"
#include "skin/layout_reader.h"

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QWidget>

#include <cstddef>
#include <cstdint>

namespace {

/// The paint allocates a picture of the whole control; sides are bounded so that a run measures
/// the drawing, not how much memory a huge rectangle takes.
constexpr int kMaxSide = 400;

QString g_strStrip;

void PaintOnce(QWidget* pWnd) {
    QImage picture(pWnd->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    pWnd->render(&picture);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int s_argc = 1;
    static char s_szName[] = "fuzz_control_paint";
    static char* s_argv[] = {s_szName, nullptr};
    static QApplication s_app(s_argc, s_argv);
    // Every image path of the input is replaced by this small strip: the file system is not the target.
    static QTemporaryDir s_dir;
    QImage strip(40, 10, QImage::Format_ARGB32);
    strip.fill(Qt::blue);
    g_strStrip = s_dir.filePath(QStringLiteral("strip.png"));
    if (!strip.save(g_strStrip))
        __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const QByteArray content(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(nSize));
    CBasicLayoutFrame frame;
    ReadLayoutDocument(frame.m_record, content, 201, QStringLiteral("Standard"));
    for (auto& [nCtrlID, record] : frame.m_record.controlMap) {
        (void)nCtrlID;
        record.CtrlBGPath = g_strStrip;
    }
    QWidget parent;
    parent.resize(328, 245);
    CreateLayoutControls(frame, &parent);

    for (const LayoutControlMap* pMap : {&frame.ButtonMap, &frame.StaticMap, &frame.ListMap}) {
        for (const auto& [nCtrlID, pControl] : *pMap) {
            QWidget* pWnd = pControl.data();
            if (pWnd == nullptr)
                continue;
            pWnd->resize(qBound(0, pWnd->width(), kMaxSide), qBound(0, pWnd->height(), kMaxSide));
            if (auto* pList = qobject_cast<CStandardListCtrl*>(pWnd)) {
                const ControlRecord& record = frame.m_record.controlMap[nCtrlID];
                pList->SetHeaderFont(record.CtrlFont, record.CtrlFontSize);
                auto* pRows = new QStandardItemModel(0, 2, pList);
                pRows->setHorizontalHeaderLabels({record.CtrlText, record.CtrlDiscrip});
                pRows->appendRow(new QStandardItem(record.CtrlText));
                pList->setModel(pRows);
                PaintOnce(pList->GetHeaderCtrl());
            }
            if (auto* pTasks = qobject_cast<CShowTaskListCtrl*>(pWnd))
                pTasks->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("State")});
            PaintOnce(pWnd);
            if (auto* pButton = qobject_cast<CBasicButton*>(pWnd)) {
                pButton->setDown(true);
                PaintOnce(pWnd);
            }
            if (auto* pText = qobject_cast<CShowTextCtrl*>(pWnd))
                pText->MeasureTextExtent();
        }
    }
    return 0;
}
