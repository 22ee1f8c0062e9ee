#include "controls/buttons.h"

#include "controls/base_ctrl.h"
#include "skin/layout_frame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

/// What a screen reader sees of a skinned button: its caption as the name, read when asked, so a
/// caption changed later is what is read; checked state for check and radio boxes; a press action.
class CBasicButtonAccessible : public QAccessibleWidget {
public:
    explicit CBasicButtonAccessible(CBasicButton* pButton)
        : QAccessibleWidget(pButton, qobject_cast<CCheckBoxButton*>(pButton)   ? QAccessible::CheckBox
                                     : qobject_cast<CRadioBoxButton*>(pButton) ? QAccessible::RadioButton
                                                                               : QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString strName = widget()->accessibleName();
            return strName.isEmpty() ? Button()->m_strCaption.value_or(QString()) : strName;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = Button()->isDown();
        // Greyed while keeping the focus: said as unavailable, as a disabled button is.
        s.disabled = !Button()->IsAvailable();
        if (role() != QAccessible::Button) {
            s.checkable = true;
            s.checked = Button()->check() != 0;
        }
        return s;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& strAction) override {
        if (strAction == pressAction()) {
            if (Button()->IsAvailable()) {
                Button()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(strAction);
    }

private:
    CBasicButton* Button() const { return static_cast<CBasicButton*>(widget()); }
};

QAccessibleInterface* CreateButtonAccessible(const QString& /*strClass*/, QObject* pObject) {
    auto* pButton = qobject_cast<CBasicButton*>(pObject);
    return pButton ? new CBasicButtonAccessible(pButton) : nullptr;
}

} // namespace

CBasicButton::CBasicButton(QWidget* pParent) : QAbstractButton(pParent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // Every move reaches OnMouseMoved, not only those with a button held.
    setMouseTracking(true);
    // Tab reaches every enabled button; Space presses the one with the focus.
    setFocusPolicy(Qt::StrongFocus);
    static const bool s_bAccessibleInstalled = (QAccessible::installFactory(CreateButtonAccessible), true);
    Q_UNUSED(s_bAccessibleInstalled);
}

CBasicButton::~CBasicButton() = default;

void CBasicButton::setCheck(int nCheck) {
    m_bChecked = (nCheck == 1 || nCheck == 2) ? 1 : 0;
    update();
}

int CBasicButton::check() const {
    return m_bChecked;
}

void CBasicButton::SetAvailable(bool bAvailable) {
    const bool bWasAvailable = IsAvailable();
    // The window's focus, also while another window is active: it comes back here.
    m_bInert = !bAvailable && window()->focusWidget() == this;
    setEnabled(bAvailable || m_bInert);
    if (bWasAvailable == IsAvailable())
        return;
    setDown(false);
    update();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

bool CBasicButton::hitButton(const QPoint& pt) const {
    return !m_bInert && QAbstractButton::hitButton(pt);
}

void CBasicButton::keyPressEvent(QKeyEvent* pEvent) {
    if (m_bInert && (pEvent->key() == Qt::Key_Space || pEvent->key() == Qt::Key_Select)) {
        pEvent->accept();
        return;
    }
    QAbstractButton::keyPressEvent(pEvent);
}

void CBasicButton::focusOutEvent(QFocusEvent* pEvent) {
    QAbstractButton::focusOutEvent(pEvent);
    // A menu or another window taking the focus for a while leaves it to come back here.
    const Qt::FocusReason reason = pEvent->reason();
    if (m_bInert && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
        m_bInert = false;
        setEnabled(false);
    }
}

void CBasicButton::DrawButton(QImage& offscreen) {
    QPainter graphics(&offscreen);
    DrawProperties(parentWidget(), this, graphics);
    const int nCell = SelectImageCell();
    if (nCell >= 0 && m_image && !m_image->isNull()) {
        graphics.drawImage(QRect(m_nImageX, m_nImageY, m_nCellWidth, m_nImageHeight), *m_image,
                           QRect(nCell * m_nCellWidth, 0, m_nCellWidth, m_nImageHeight));
    }
    DrawButtonText(graphics);
    graphics.end();
    // Only after Tab moved the focus here, as Qt's own buttons do: a mouse user sees no change.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        DrawFocusMark(offscreen);
    }
}

void CBasicButton::DrawFocusMark(QImage& offscreen) const {
    // Two pixels wide where the face has room, one on a small button (the close cross) so that
    // its face still shows inside.
    const int nWidth = std::min(width(), height()) >= 16 ? 2 : 1;
    QRegion ring(rect());
    ring -= rect().adjusted(nWidth, nWidth, -nWidth, -nWidth);
    // The face under the ring, as a mean luminance.
    double dSum = 0;
    int nPixels = 0;
    for (const QRect& rc : ring) {
        for (int y = rc.top(); y <= rc.bottom(); ++y) {
            for (int x = rc.left(); x <= rc.right(); ++x) {
                dSum += RelativeLuminance(offscreen.pixel(x, y));
                ++nPixels;
            }
        }
    }
    const double dFace = nPixels > 0 ? dSum / nPixels : 0;
    // The skin's own colour that stands out most; black or white when none does clearly
    // (3:1, the least contrast a control's mark needs to be seen).
    QRgb clrMark = 0;
    double dBest = -1;
    for (const QRgb clr : {m_clrCaption, m_clrBorder, m_clrFill}) {
        const double dContrast = ContrastRatio(RelativeLuminance(clr), dFace);
        if (dContrast > dBest) {
            dBest = dContrast;
            clrMark = clr;
        }
    }
    if (dBest < 3.0)
        clrMark = ContrastRatio(0.0, dFace) > ContrastRatio(1.0, dFace) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    QPainter graphics(&offscreen);
    graphics.setClipRegion(ring);
    graphics.fillRect(rect(), QColor::fromRgb(clrMark));
}

double RelativeLuminance(QRgb clr) {
    const auto linear = [](int nChannel) {
        const double d = nChannel / 255.0;
        return d <= 0.04045 ? d / 12.92 : std::pow((d + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(clr)) + 0.7152 * linear(qGreen(clr)) + 0.0722 * linear(qBlue(clr));
}

double ContrastRatio(double dLuminanceA, double dLuminanceB) {
    return (std::max(dLuminanceA, dLuminanceB) + 0.05) / (std::min(dLuminanceA, dLuminanceB) + 0.05);
}

void CBasicButton::DrawButtonText(QPainter& graphics) {
    DrawCaption(graphics, true);
}

void CBasicButton::DrawCaption(QPainter& graphics, bool bPressShift) {
    if (!m_strCaption || !m_captionFont) {
        return;
    }
    const QString& strText = *m_strCaption;
    const QSizeF extent = QFontMetricsF(*m_captionFont).boundingRect(QRectF(), 0, strText).size();
    // An offset of 0 centres the text on that axis; the measured size is truncated first, and so
    // is the half. In floating point: a layout offset may be INT_MAX, and a press adds one to it.
    qreal x = m_nCaptionX != 0 ? m_nCaptionX : std::trunc((width() - std::trunc(extent.width())) / 2);
    qreal y = m_nCaptionY != 0 ? m_nCaptionY : std::trunc((height() - std::trunc(extent.height())) / 2);
    if (bPressShift && isDown()) {
        x += 1;
        y += 1;
    }
    graphics.save();
    graphics.setFont(*m_captionFont);
    graphics.setPen(QColor::fromRgba(m_clrCaption));
    graphics.drawText(QRectF(QPointF(x, y), extent), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                      strText);
    graphics.restore();
}

int CBasicButton::SelectImageCell() const {
    const bool bDisabled = !IsAvailable();
    const bool bPressed = isDown();
    switch (m_nCellCount) {
    case 2:
        return m_bChecked ? 1 : 0;
    case 5:
        if (m_bChecked) {
            return 4;
        }
        [[fallthrough]];
    case 4:
        if (bDisabled) {
            return 3;
        }
        if (bPressed) {
            return 2;
        }
        return m_bHover ? 1 : 0;
    default:
        return -1;
    }
}

void CBasicButton::OnMouseMoved(int /*nFlags*/, int /*x*/, int /*y*/) {}

void CBasicButton::OnMouseLeft() {}

void CBasicButton::OnMouseHovered(int /*nFlags*/, int /*x*/, int /*y*/) {}

void CBasicButton::paintEvent(QPaintEvent* /*pEvent*/) {
    PaintOffscreen(this, [this](QImage& offscreen) { DrawButton(offscreen); });
}

void CBasicButton::mouseMoveEvent(QMouseEvent* pEvent) {
    const QPoint pt = pEvent->position().toPoint();
    if (m_bHover == 0) {
        m_bHover = 1;
        update();
    }
    OnMouseMoved(static_cast<int>(pEvent->buttons()), pt.x(), pt.y());
    QAbstractButton::mouseMoveEvent(pEvent);
}

void CBasicButton::enterEvent(QEnterEvent* pEvent) {
    m_bHover = 1;
    const QPoint pt = pEvent->position().toPoint();
    OnMouseHovered(0, pt.x(), pt.y());
    update();
    QAbstractButton::enterEvent(pEvent);
}

void CBasicButton::leaveEvent(QEvent* pEvent) {
    m_bHover = 0;
    OnMouseLeft();
    update();
    QAbstractButton::leaveEvent(pEvent);
}

CStandardButton::CStandardButton(QWidget* pParent) : CBasicButton(pParent) {
    connect(this, &QAbstractButton::clicked, this, [this] { emit commandClicked(GetDlgCtrlID(this)); });
}

CDriftButton::CDriftButton(QWidget* pParent) : CStandardButton(pParent) {}

CCheckBoxButton::CCheckBoxButton(QWidget* pParent) : CBasicButton(pParent) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        setCheck(m_bChecked ? 0 : 1);
        emit commandClicked(GetDlgCtrlID(this));
    });
}

int CCheckBoxButton::SelectImageCell() const {
    if (m_nCellCount == 2) {
        return m_bChecked ? 1 : 0;
    }
    if (m_nCellCount != 8) {
        return -1;
    }
    const int nBase = m_bChecked ? 4 : 0;
    if (!IsAvailable()) {
        return nBase + 3;
    }
    if (isDown()) {
        return nBase + 2;
    }
    return nBase + (m_bHover ? 1 : 0);
}

void CCheckBoxButton::DrawButtonText(QPainter& graphics) {
    DrawCaption(graphics, false);
}

CRadioBoxButton::CRadioBoxButton(QWidget* pParent) : CBasicButton(pParent) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        setCheck(1);
        UncheckGroup();
        const int nCtrlID = GetDlgCtrlID(this);
        if (nCtrlID != 0) {
            emit radioChecked(nCtrlID);
        }
    });
}

void CRadioBoxButton::UncheckGroup() {
    QWidget* pParent = parentWidget();
    if (pParent == nullptr) {
        return;
    }
    const auto siblings = pParent->findChildren<CBasicButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (CBasicButton* pButton : siblings) {
        if (pButton != this) {
            pButton->setCheck(0);
        }
    }
}
