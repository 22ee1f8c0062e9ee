#pragma once
// Whether a device's storage answers before a file manager is sent to it, and whether the desktop can
// open smb:// at all. A file manager told to open a silent address waits long and then shows an error
// that names neither the device nor the cause; these checks let the window say what is wrong.

#include <QString>

#include <cstdint>

/// The SMB port a device's storage listens on.
constexpr uint16_t kSmbPort = 445;
/// How long the storage of a device on the same network may take to take a connection.
constexpr int kStorageProbeMs = 2000;

/// How a connection attempt ended.
struct PortAnswer {
    bool bAnswered = false;
    /// errno of the failure (ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH...); 0 when it answered.
    int nError = 0;
};

class CStorageProbe {
public:
    virtual ~CStorageProbe() = default;
    /// Tries a TCP connection to strAddress (dotted IPv4) port nPort for at most nTimeoutMs and closes
    /// it again; blocks the calling thread meanwhile. May be called from any thread.
    virtual PortAnswer TryConnect(const QString& strAddress, uint16_t nPort, int nTimeoutMs) = 0;
};

/// A non-blocking socket waited on with poll(): no event loop needed on the worker thread.
class CSocketStorageProbe : public CStorageProbe {
public:
    PortAnswer TryConnect(const QString& strAddress, uint16_t nPort, int nTimeoutMs) override;
};

/// Where GVfs keeps one .mount file per backend it has installed.
constexpr char kGvfsMountsDir[] = "/usr/share/gvfs/mounts";
/// True when GVfs is installed (strMountsDir exists) but its SMB backend is not (no smb.mount there):
/// the file manager then cannot open smb:// and says only that the location is not supported. False
/// without GVfs at all, where another desktop's file manager may bring its own SMB support.
bool GvfsSmbBackendMissing(const QString& strMountsDir);
