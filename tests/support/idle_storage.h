#pragma once
// My Storage's platform services with nothing to do: no window to close, no mount to release, no
// command that starts. A window test's My Storage then only opens its URL.

#include "platform/command_runner.h"
#include "platform/desktop_windows.h"
#include "platform/mount_table.h"

#include <vector>

class CNoWindows : public CDesktopWindows {
public:
    std::vector<DesktopWindow> ListTopLevelWindows() override { return {}; }
    void CloseWindow(uint64_t) override {}
};

class CNoMounts : public CMountTable {
public:
    bool GvfsSmbLocations(QStringList& listLocations) override {
        listLocations.clear();
        return true;
    }
    std::vector<KernelMount> KernelSmbMounts() override { return {}; }
};

class CNoCommands : public CCommandRunner {
public:
    bool StartWatched(const QString&, const QStringList&, const CommandExitHandler&) override {
        return false;
    }
    bool RunAndCapture(const QString&, const QStringList&, int, QByteArray&) override { return false; }
};
