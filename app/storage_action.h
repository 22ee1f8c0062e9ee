#pragma once
// My Storage: release everything the system still holds towards a device, then open its shares in the
// file manager.

#include "app/notice_texts.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

class CCommandRunner;
class CDesktopWindows;
class CMountTable;
class CStorageProbe;
class CUrlOpener;

/// Hears, on any thread, one notice for each command or opening that could not start or failed.
using NoticeSinkFn = std::function<void(const NoticeText& notice)>;

/// The platform services the action uses; tests pass fakes.
struct StorageServices {
    CDesktopWindows* pWindows = nullptr;
    CMountTable* pMounts = nullptr;
    CCommandRunner* pRunner = nullptr;
    CUrlOpener* pOpener = nullptr;
    /// Shared: a click's thread may still wait on it after the window that clicked has gone. Empty:
    /// the share opens without asking the device first.
    std::shared_ptr<CStorageProbe> pProbe;
    /// GVfs's backend folder (kGvfsMountsDir); empty: not checked.
    QString strGvfsMountsDir;
    std::function<void(int nMs)> fnSleep; ///< the pause after each command started
    /// Failures stay silent when empty.
    NoticeSinkFn fnNotice;
};

/// The Linux services and a real sleep.
StorageServices DefaultStorageServices();

/// The action. Does nothing at all unless the address is a dotted IPv4 address.
void OpenDeviceStorage(const QString& strAddress, const StorageServices& services);

/// The steps before the opening: releases what the system holds towards the device, then asks
/// whether its storage answers and whether the desktop can open smb:// at all. True when the share
/// may be opened; otherwise `notice` says why (empty for an address that is not dotted IPv4).
bool PrepareDeviceStorage(const QString& strAddress, const StorageServices& services, NoticeText& notice);

/// The action on a short-lived thread of its own, so the window keeps painting while the steps
/// run and the device is asked. A click while an earlier one is still before its opening is
/// dropped (false): the earlier one opens the share already.
bool OpenDeviceStorageAsync(const QString& strAddress, const StorageServices& services);

/// Asks every file-manager window whose title shows exactly the address to close.
void CloseShareWindows(const QString& strAddress, const StorageServices& services);
/// The mount table's release command for each GVfs SMB mount whose host is the address; false when
/// the mounts could not be listed.
bool DisconnectNetConnections(const QString& strAddress, const StorageServices& services);
/// The mount table's release command for each kernel SMB/CIFS mount whose source's host is the
/// address, last mounted first.
void DisconnectMappedDrives(const QString& strAddress, const StorageServices& services);
/// Starts the command (program first) detached, then pauses 100 ms; a start that fails, or an exit
/// code other than 0 when it comes, goes to services.fnNotice.
void RunHiddenCommand(const QStringList& listCommand, const StorageServices& services);
/// Opens the device path with the URL opener on a short-lived detached thread; an opening that cannot
/// start or fails goes to fnNotice.
void OpenShareAsync(const QString& strSharePath, CUrlOpener* pOpener, const NoticeSinkFn& fnNotice = {});

/// The path the open-share thread opens, written before the thread starts.
struct ShareManager {
    std::mutex lock;
    QString strSharePath;
};

/// An exit handler that gives fnNotice the notice fnMake builds from the result when the command
/// did not end with 0; an empty handler when fnNotice is empty.
std::function<void(int nExitCode)> NoticeOnFailure(std::function<NoticeText(int nResult)> fnMake,
                                                   const NoticeSinkFn& fnNotice);

/// Opens strUrl with pOpener; when the opener cannot start or its handler fails, fnNotice (if set)
/// gets a notice naming what could not open the URL.
void OpenUrlWithNotice(CUrlOpener* pOpener, const QString& strUrl, const NoticeSinkFn& fnNotice);

/// The process-wide share manager, created on first use.
ShareManager& GetShareManager();

/// The pause after each command started.
constexpr int kCommandPauseMs = 100;
