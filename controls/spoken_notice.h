#pragma once
// What a screen reader should say without taking the user's focus: an invisible object of the
// notification role, shown anew for every message. Screen readers speak a notification when it
// becomes showing and let later changes of its name pass, so a line that changes every second
// (a countdown) is not read out each time; only what is handed to Say is.

#include <QString>
#include <QWidget>

class CSpokenNotice : public QWidget {
    Q_OBJECT
public:
    /// A one-pixel, transparent child of `pParent` that takes neither focus nor the mouse.
    explicit CSpokenNotice(QWidget* pParent);

    /// Has `strText` spoken once (an empty text says nothing). Nothing is spoken while the parent
    /// window is hidden: there is nobody to tell yet.
    void Say(const QString& strText);
signals:
    /// Say showed `strText` to screen readers.
    void said(const QString& strText);
};
