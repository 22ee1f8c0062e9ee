#include "app/storage_action.h"

#include "app/notice_texts.h"
#include "platform/command_runner.h"
#include "platform/desktop_windows.h"
#include "platform/ipv4_address.h"
#include "platform/mount_table.h"
#include "platform/storage_probe.h"
#include "platform/system_services.h"
#include "platform/url_opener.h"

#include <QDir>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

StorageServices DefaultStorageServices() {
    StorageServices services;
    services.pWindows = &SystemDesktopWindows();
    services.pMounts = &SystemMountTable();
    services.pRunner = &SystemCommandRunner();
    services.pOpener = &SystemUrlOpener();
    // The process-wide probe is never destroyed: the pointer shares it without owning it.
    services.pProbe = std::shared_ptr<CStorageProbe>(&SystemStorageProbe(), [](CStorageProbe*) {});
    services.strGvfsMountsDir = QString::fromLatin1(kGvfsMountsDir);
    services.fnSleep = [](int nMs) { std::this_thread::sleep_for(std::chrono::milliseconds(nMs)); };
    return services;
}

namespace {

QString DevicePath(const QString& strAddress) {
    return QStringLiteral("smb://") + strAddress + QLatin1Char('/');
}

/// Opens the share, or passes on why it was not opened.
void FinishDeviceStorage(const QString& strAddress, const StorageServices& services, bool bReady,
                         const NoticeText& notice) {
    if (bReady)
        OpenShareAsync(DevicePath(strAddress), services.pOpener, services.fnNotice);
    else if (services.fnNotice && !notice.strLine.isEmpty())
        services.fnNotice(notice);
}

} // namespace

bool PrepareDeviceStorage(const QString& strAddress, const StorageServices& services, NoticeText& notice) {
    notice = NoticeText();
    // The address comes from the network: only a plain IPv4 address is ever matched, passed on or opened.
    if (!IsDottedIPv4(strAddress))
        return false;
    CloseShareWindows(strAddress, services);
    DisconnectNetConnections(strAddress, services);
    DisconnectMappedDrives(strAddress, services);
    // A file manager sent to a silent device hangs a long while and then names no cause; a device
    // without a drive inserted has no SMB server running.
    if (services.pProbe) {
        const PortAnswer answer = services.pProbe->TryConnect(strAddress, kSmbPort, kStorageProbeMs);
        if (!answer.bAnswered) {
            notice = StorageSilentNotice(strAddress, kSmbPort, answer.nError);
            return false;
        }
    }
    if (GvfsSmbBackendMissing(services.strGvfsMountsDir)) {
        notice = NoSmbBackendNotice(DevicePath(strAddress),
                                    QDir(services.strGvfsMountsDir).filePath(QStringLiteral("smb.mount")));
        return false;
    }
    return true;
}

void OpenDeviceStorage(const QString& strAddress, const StorageServices& services) {
    NoticeText notice;
    const bool bReady = PrepareDeviceStorage(strAddress, services, notice);
    FinishDeviceStorage(strAddress, services, bReady, notice);
}

bool OpenDeviceStorageAsync(const QString& strAddress, const StorageServices& services) {
    if (!IsDottedIPv4(strAddress))
        return false;
    // Never destroyed: a click's thread may still run while the process exits.
    static std::atomic<bool>* const s_pPreparing = new std::atomic<bool>(false);
    bool bIdle = false;
    if (!s_pPreparing->compare_exchange_strong(bIdle, true))
        return false;
    const auto run = [strAddress, services] {
        NoticeText notice;
        const bool bReady = PrepareDeviceStorage(strAddress, services, notice);
        // Free before the share opens or the notice is shown: a click that follows what the user
        // sees is never the one dropped.
        s_pPreparing->store(false);
        FinishDeviceStorage(strAddress, services, bReady, notice);
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        run(); // no thread to be had: the steps still run, in place
    }
    return true;
}

void CloseShareWindows(const QString& strAddress, const StorageServices& services) {
    if (!services.pWindows)
        return;
    for (const DesktopWindow& wnd : services.pWindows->ListTopLevelWindows()) {
        if (FileManagerWindowShows(wnd, strAddress))
            services.pWindows->CloseWindow(wnd.nId);
    }
}

bool DisconnectNetConnections(const QString& strAddress, const StorageServices& services) {
    if (!services.pMounts)
        return false;
    QStringList listLocations;
    if (!services.pMounts->GvfsSmbLocations(listLocations))
        return false;
    for (const QString& strLocation : listLocations) {
        // The host exactly: a mount of 10.0.0.20 or 110.0.0.2 belongs to another server.
        if (SmbUriHost(strLocation) == strAddress)
            RunHiddenCommand(services.pMounts->GvfsUnmountCommand(strLocation), services);
    }
    return true;
}

void DisconnectMappedDrives(const QString& strAddress, const StorageServices& services) {
    if (!services.pMounts)
        return;
    const std::vector<KernelMount> vecMounts = services.pMounts->KernelSmbMounts();
    std::vector<KernelMount> vecMatched;
    for (const KernelMount& mount : vecMounts) {
        if (CifsSourceHost(mount.strSource) == strAddress)
            vecMatched.push_back(mount);
    }
    // Last mounted first, so a mount stacked on another is released before the one beneath it.
    for (auto it = vecMatched.rbegin(); it != vecMatched.rend(); ++it) {
        if (!it->strMountPoint.isEmpty())
            RunHiddenCommand(services.pMounts->KernelUnmountCommand(it->strMountPoint), services);
    }
}

CommandExitHandler NoticeOnFailure(std::function<NoticeText(int nResult)> fnMake,
                                   const NoticeSinkFn& fnNotice) {
    if (!fnNotice)
        return {};
    return [fnMake = std::move(fnMake), fnNotice](int nExitCode) {
        if (nExitCode != 0)
            fnNotice(fnMake(nExitCode));
    };
}

void OpenUrlWithNotice(CUrlOpener* pOpener, const QString& strUrl, const NoticeSinkFn& fnNotice) {
    const CommandExitHandler fnReport =
        NoticeOnFailure([strHandler = pOpener->HandlerName(),
                         strUrl](int nResult) { return OpenFailureNotice(strHandler, strUrl, nResult); },
                        fnNotice);
    if (!pOpener->OpenUrlWatched(strUrl, fnReport) && fnReport)
        fnReport(kCommandNotStarted);
}

void RunHiddenCommand(const QStringList& listCommand, const StorageServices& services) {
    if (services.pRunner && !listCommand.isEmpty()) {
        const QString& strProgram = listCommand.front();
        const QStringList listArgs = listCommand.mid(1);
        const QString strCommand = listCommand.join(QLatin1Char(' '));
        const CommandExitHandler fnReport =
            NoticeOnFailure([strCommand](int nResult) { return ReleaseFailureNotice(strCommand, nResult); },
                            services.fnNotice);
        if (!services.pRunner->StartWatched(strProgram, listArgs, fnReport) && fnReport)
            fnReport(kCommandNotStarted);
    }
    if (services.fnSleep)
        services.fnSleep(kCommandPauseMs);
}

ShareManager& GetShareManager() {
    // Never destroyed: an open-share thread may still hold it while the process exits.
    static ShareManager* const s_pManager = new ShareManager;
    return *s_pManager;
}

namespace {

void OpenShareThreadProc(ShareManager* pManager, CUrlOpener* pOpener, const NoticeSinkFn& fnNotice) {
    QString strPath;
    {
        std::lock_guard<std::mutex> guard(pManager->lock);
        strPath = pManager->strSharePath;
    }
    OpenUrlWithNotice(pOpener, strPath, fnNotice);
}

} // namespace

void OpenShareAsync(const QString& strSharePath, CUrlOpener* pOpener, const NoticeSinkFn& fnNotice) {
    if (!pOpener)
        return;
    ShareManager& manager = GetShareManager();
    std::lock_guard<std::mutex> guard(manager.lock);
    manager.strSharePath = strSharePath;
    try {
        std::thread(OpenShareThreadProc, &manager, pOpener, fnNotice).detach();
    } catch (const std::system_error&) {
        if (fnNotice)
            fnNotice(OpenFailureNotice(pOpener->HandlerName(), strSharePath, kCommandNotStarted));
    }
}
