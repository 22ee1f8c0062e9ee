/*
 * Reads and acts on X11 top-level windows through Xlib, and picks out file-manager windows whose
 * title shows a given address. Each public method opens its own display connection through
 * CXSession. CXSession installs a handler that ignores X errors while it is open and restores the
 * previous handler when it closes. ListTopLevelWindows reads _NET_CLIENT_LIST from the root
 * window, then reads the WM_CLASS pair and a title for each id. CloseWindow and WindowPlace take
 * such ids. Windows may vanish between requests, so failed reads leave fields empty or yield
 * nothing instead of stopping the process.
 */
#include "platform/desktop_windows.h"

#include "platform/ipv4_address.h"

#include <QByteArray>
#include <QtGlobal>

// Xlib last: its macros (None, Bool, Status, ...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Either WM_CLASS string must equal a list entry as a whole, ignoring case; a class that merely
// contains an entry does not match.
bool IsFileManagerWindow(const DesktopWindow& wnd) {
    static const char* const kFileManagers[] = {
        "nautilus", "org.gnome.nautilus", "nemo", "caja", "thunar", "dolphin", "pcmanfm"};
    for (const char* szName : kFileManagers) {
        const QLatin1String strName(szName);
        if (wnd.strInstance.compare(strName, Qt::CaseInsensitive) == 0 ||
            wnd.strClass.compare(strName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The class check runs first, so titles of other windows are not scanned.
bool FileManagerWindowShows(const DesktopWindow& wnd, const QString& strAddress) {
    return IsFileManagerWindow(wnd) && TextShowsAddress(wnd.strTitle, strAddress);
}

namespace {

/// A window may vanish while it is being read; Xlib's default handler would end the process for that.
int IgnoreXError(Display*, XErrorEvent*) {
    // Xlib ignores the return value; returning instead of exiting is what keeps the process
    // running.
    return 0;
}

/// Opens the display for one call with errors ignored; closes it and restores the handler on the way out.
class CXSession {
public:
    // With no name and an unset or empty DISPLAY, no connection is tried. display() then stays
    // null, which every caller treats as nothing to do.
    explicit CXSession(const QString& strDisplay) {
        const QByteArray name = strDisplay.toLocal8Bit();
        if (strDisplay.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        m_pDisplay = XOpenDisplay(strDisplay.isEmpty() ? nullptr : name.constData());
        // The error handler is process-wide; the previous one is saved for the destructor to
        // restore.
        if (m_pDisplay)
            m_pfnPrevious = XSetErrorHandler(IgnoreXError);
    }
    ~CXSession() {
        if (!m_pDisplay)
            return;
        // XSync first, so errors from still-queued requests arrive while IgnoreXError is
        // installed, not after the old handler is back.
        XSync(m_pDisplay, False);
        XSetErrorHandler(m_pfnPrevious);
        XCloseDisplay(m_pDisplay);
    }
    // A copy would close the same display twice.
    CXSession(const CXSession&) = delete;
    CXSession& operator=(const CXSession&) = delete;

    Display* display() const { return m_pDisplay; }

private:
    Display* m_pDisplay = nullptr;
    XErrorHandler m_pfnPrevious = nullptr;
};

/// A whole property of the given type and format, or nothing.
bool ReadProperty(Display* pDisplay, Window wnd, Atom property, Atom type, int nFormat, QByteArray& outData,
                  unsigned long& nItems) {
    Atom actualType = 0;
    int nActualFormat = 0;
    unsigned long nAfter = 0;
    unsigned char* pData = nullptr;
    nItems = 0;
    // The length is counted in 32-bit units, so up to 4 MiB is requested. A property of another
    // type or format is rejected by the check below.
    if (XGetWindowProperty(pDisplay, wnd, property, 0, 1 << 20, False, type, &actualType, &nActualFormat,
                           &nItems, &nAfter, &pData) != Success)
        return false;
    bool bOk = pData && actualType == type && nActualFormat == nFormat;
    if (bOk) {
        // Xlib hands format-32 items back as longs.
        const unsigned long nItemSize =
            nFormat == 32 ? sizeof(long) : static_cast<unsigned long>(nFormat / 8);
        // Format-32 items take sizeof(long) bytes each: three window ids on a 64-bit build copy 24
        // bytes, not 12.
        outData = QByteArray(reinterpret_cast<const char*>(pData), static_cast<int>(nItems * nItemSize));
    }
    // Freed even when the checks failed, since Xlib allocated the data either way.
    if (pData)
        XFree(pData);
    return bOk;
}

// Prefers _NET_WM_NAME as UTF-8 and falls back to WM_NAME; empty when neither can be read.
QString ReadTitle(Display* pDisplay, Window wnd) {
    QByteArray data;
    unsigned long nItems = 0;
    const Atom netWmName = XInternAtom(pDisplay, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(pDisplay, "UTF8_STRING", False);
    if (ReadProperty(pDisplay, wnd, netWmName, utf8String, 8, data, nItems))
        return QString::fromUtf8(data);
    XTextProperty text{};
    QString strTitle;
    if (XGetWMName(pDisplay, wnd, &text) && text.value) {
        char** ppList = nullptr;
        int nCount = 0;
        // The conversion returns a negative code on failure, otherwise Success or the count of
        // unconvertible characters, so >= Success keeps partly converted titles.
        if (Xutf8TextPropertyToTextList(pDisplay, &text, &ppList, &nCount) >= Success && ppList && nCount > 0)
            strTitle = QString::fromUtf8(ppList[0]);
        if (ppList)
            XFreeStringList(ppList);
        // Without a usable locale Xlib may refuse the conversion; a plain STRING is Latin-1 anyway.
        if (strTitle.isEmpty() && text.encoding == XA_STRING && text.format == 8)
            strTitle =
                QString::fromLatin1(reinterpret_cast<const char*>(text.value), static_cast<int>(text.nitems));
        XFree(text.value);
    }
    return strTitle;
}

} // namespace

// A window that goes away after the list is read is still returned, with an empty class and title,
// because its failed reads are ignored.
std::vector<DesktopWindow> CX11DesktopWindows::ListTopLevelWindows() {
    std::vector<DesktopWindow> vecWindows;
    CXSession session(m_strDisplay);
    Display* pDisplay = session.display();
    if (!pDisplay)
        return vecWindows;
    const Window root = DefaultRootWindow(pDisplay);
    QByteArray data;
    unsigned long nItems = 0;
    if (!ReadProperty(pDisplay, root, XInternAtom(pDisplay, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, data,
                      nItems))
        return vecWindows;
    // ReadProperty copied format-32 items as longs, so the buffer is nItems unsigned longs.
    const auto* pIds = reinterpret_cast<const unsigned long*>(data.constData());
    for (unsigned long i = 0; i < nItems; ++i) {
        DesktopWindow wnd;
        wnd.nId = pIds[i];
        XClassHint hint{};
        // Without WM_CLASS, instance and class stay empty, and IsFileManagerWindow rejects the
        // window.
        if (XGetClassHint(pDisplay, pIds[i], &hint)) {
            wnd.strInstance = QString::fromLocal8Bit(hint.res_name);
            wnd.strClass = QString::fromLocal8Bit(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        wnd.strTitle = ReadTitle(pDisplay, pIds[i]);
        vecWindows.push_back(wnd);
    }
    return vecWindows;
}

// Id 0 sends nothing; it is checked after opening, so it still costs a connection.
void CX11DesktopWindows::CloseWindow(uint64_t nId) {
    CXSession session(m_strDisplay);
    Display* pDisplay = session.display();
    if (!pDisplay || nId == 0)
        return;
    const Window root = DefaultRootWindow(pDisplay);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = nId;
    event.xclient.message_type = XInternAtom(pDisplay, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // source: a pager or other direct user action
    // EWMH has this request go to the root window with the substructure masks, so the window
    // manager receives it and does the closing.
    XSendEvent(pDisplay, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Pushes the request out; no reply is awaited before the session closes.
    XFlush(pDisplay);
}

// Translating the window's own origin (0,0) into root coordinates gives its on-screen top-left
// corner, frame offsets included.
std::optional<QPoint> CX11DesktopWindows::WindowPlace(uint64_t nId) {
    CXSession session(m_strDisplay);
    Display* pDisplay = session.display();
    if (!pDisplay || nId == 0)
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    // A window that is gone raises an error (ignored here) and translates nothing.
    if (!XTranslateCoordinates(pDisplay, nId, DefaultRootWindow(pDisplay), 0, 0, &x, &y, &child))
        return std::nullopt;
    return QPoint(x, y);
}
