#pragma once
// What a screen reader should say without taking the user's focus: an invisible object of the
// notification role, shown anew for every message. Screen readers speak a notification when it
// becomes showing and let later changes of its name pass, so a line that changes every second
// (a countdown) is not read out each time; only what is handed to Say is. Once its message is past
// it hides again, so a reader reviewing the window later finds no stale message in it.

#include <QBasicTimer>
#include <QString>
#include <QWidget>

/// How long a message stays showing to screen readers unless it is withdrawn or replaced first.
constexpr int SPOKEN_NOTICE_MS = 8000;

class CSpokenNotice : public QWidget {
    Q_OBJECT
public:
    /// A one-pixel, transparent child of `pParent` that takes neither focus nor the mouse.
    explicit CSpokenNotice(QWidget* pParent);

    /// Has `strText` spoken once (an empty text says nothing), and keeps it showing for `nMs`.
    /// Nothing is spoken while the parent window is hidden: there is nobody to tell yet.
    void Say(const QString& strText, int nMs = SPOKEN_NOTICE_MS);
    /// Hides the message now, if `strText` is the one showing (any one when empty).
    void Withdraw(const QString& strText = QString());
    /// The message showing now; empty when none is.
    QString Message() const { return isHidden() ? QString() : accessibleName(); }
signals:
    /// Say showed `strText` to screen readers.
    void said(const QString& strText);

protected:
    void timerEvent(QTimerEvent* pEvent) override;

private:
    QBasicTimer m_hideTimer;
};
