#pragma once
// A wider place to click a small button: an invisible area round the button, beneath it, whose
// left clicks press the button. The button is drawn exactly as before; only where it takes clicks
// grows, to the size a pointer can hit without aiming at single pixels.

#include <QPointer>
#include <QWidget>

class CBasicButton;

/// The smallest target a pointer is asked to hit, in pixels a side (WCAG 2.2, 2.5.8).
constexpr int kMinClickTarget = 24;

class CClickTarget : public QWidget {
    Q_OBJECT
public:
    /// A sibling of `pButton`, centred on it, at least `nSize` pixels a side (never smaller than the
    /// button); it follows the button's place, visibility and lifetime.
    CClickTarget(CBasicButton* pButton, int nSize = kMinClickTarget);

    /// Where the target takes clicks, in its parent's coordinates.
    QRect TargetRect() const { return geometry(); }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    void FollowButton();

    /// As a widget: the filter also sees the button's last events from ~QWidget, when it is no
    /// longer a CBasicButton.
    QPointer<QWidget> m_pButton;
    int m_nSize;
    bool m_bPressed = false;
};
