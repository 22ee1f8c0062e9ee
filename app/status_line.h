#pragma once
// The window's status line (control 2106): the search countdown, the reason after an empty search,
// the number of devices found (until the next search), and, over all of these for a few seconds, a notice
// about something that did not work. Each says a short form in the line and its whole text in the tooltip;
// what a sighted user would notice appearing there is also said to screen readers, the countdown's seconds
// excepted.

#include "app/notice_texts.h"

#include <QBasicTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class CSpokenNotice;
class QWidget;

/// How long a notice stays unless the next action clears it first.
constexpr int STATUS_NOTICE_MS = 8000;

class CStatusLine : public QObject {
    Q_OBJECT
public:
    explicit CStatusLine(QObject* pParent = nullptr) : QObject(pParent) {}

    /// The skinned control the line draws in; none: every call only keeps its state.
    void Attach(QWidget* pCtrl);

    /// What the line says when no notice covers it.
    void SetText(const QString& strText);
    void SetTip(const QString& strTip);
    void SetVisible(bool bVisible);
    bool IsVisible() const { return m_bVisible; }
    /// Shows the text with its tooltip until the line is hidden or says something else.
    void Show(const QString& strText, const QString& strTip);
    /// Has a screen reader say `strText` once; the line itself does not change.
    void Say(const QString& strText);

    /// Covers the line with the notice until HideNotice or STATUS_NOTICE_MS. Screen readers hear it
    /// once, from one object, which is hidden again with the notice.
    void ShowNotice(const NoticeText& notice);
    void HideNotice();
    /// The notice's line while one is shown, else empty.
    QString NoticeLine() const { return m_bNotice ? m_notice.strLine : QString(); }

protected:
    void timerEvent(QTimerEvent* pEvent) override;

private:
    void Apply();

    QPointer<QWidget> m_pCtrl;
    /// Made beside the line's control, on its window.
    QPointer<CSpokenNotice> m_pSpoken;
    QString m_strText;
    QString m_strTip;
    bool m_bVisible = false;
    bool m_bNotice = false;
    NoticeText m_notice;
    /// What screen readers were told of the notice.
    QString m_strSpokenNotice;
    QBasicTimer m_noticeTimer;
};
