/*
 * Keeps a CDeviceMemory file together with a map of its devices by memory key, plus what this run
 * learnt: keys first seen, the earlier address of moved devices, and what each search has already
 * written. A search runs as StartSearch, any number of Remember calls with the whole record list,
 * then EndSearch, which marks as away the devices whose keys did not answer. Rename, SetNotify and
 * Forget change the file first and touch the map only when that call succeeds.
 */
#include "app/window_memory.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cstring>

bool SameRecordTexts(const DeviceRecord& left, const DeviceRecord& right) {
    const auto same = [](const char(&szLeft)[32], const char(&szRight)[32]) {
        return RecordText(szLeft) == RecordText(szRight);
    };
    // Seven text fields are compared, each through RecordText; a difference in any one makes
    // NewlyHeard hand the record on again.
    return same(left.id, right.id) && same(left.ip, right.ip) && same(left.host, right.host) &&
           same(left.product, right.product) && same(left.vendor, right.vendor) &&
           same(left.version, right.version) && same(left.extra, right.extra);
}

DeviceRecord RememberedRecord(const RememberedDevice& device) {
    DeviceRecord record;
    // Zeroed first, so every field not copied below starts empty.
    std::memset(&record, 0, sizeof(record));
    CopyRecordText(record.id, device.strId);
    CopyRecordText(record.ip, device.strIp);
    CopyRecordText(record.host, device.strHost);
    CopyRecordText(record.product, device.strType);
    // The remembered type goes to product and the remembered product to extra.
    CopyRecordText(record.vendor, device.strVendor);
    CopyRecordText(record.extra, device.strProduct);
    CopyRecordText(record.version, device.strVersion);
    return record;
}

QString SeenTimeText(int64_t nSeconds) {
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(nSeconds), QLocale::ShortFormat);
}

void CWindowMemory::Open(const std::string& strPath, CDeviceMemory::Clock fnClock) {
    if (fnClock)
        m_memory.SetClock(std::move(fnClock));
    // An empty path or an unusable file leaves the map empty.
    if (strPath.empty() || m_memory.Open(strPath) == MemoryState::Unusable)
        return;
    std::vector<RememberedDevice> devices = m_memory.Load();
    m_devices.reserve(devices.size());
    for (RememberedDevice& device : devices) {
        const std::string strKey = device.strKey;
        // When two loaded devices share a key, the first one loaded is kept.
        m_devices.emplace(strKey, std::move(device));
    }
}

QString CWindowMemory::TakeProblem() {
    const MemoryState state = m_memory.State();
    // Told once per object, and only for the Unusable and ReadOnly states; any later call or other
    // state gives an empty string.
    if (m_bProblemTold || (state != MemoryState::Unusable && state != MemoryState::ReadOnly))
        return QString();
    m_bProblemTold = true;
    return QString::fromStdString(m_memory.Problem());
}

std::vector<const RememberedDevice*> CWindowMemory::Devices() const {
    // Pointers: a start lists thousands of devices, and each is copied once more into its row.
    std::vector<const RememberedDevice*> devices;
    devices.reserve(m_devices.size());
    for (const auto& [strKey, device] : m_devices)
        devices.push_back(&device);
    std::sort(devices.begin(), devices.end(),
              [](const RememberedDevice* pLeft, const RememberedDevice* pRight) {
                  // Newest nLastSeen first, and equal times in key order, so the order does not
                  // depend on the unordered map. Example: (50, b), (90, c), (50, a) list as c, a,
                  // b.
                  return pLeft->nLastSeen != pRight->nLastSeen ? pLeft->nLastSeen > pRight->nLastSeen
                                                               : pLeft->strKey < pRight->strKey;
              });
    return devices;
}

const RememberedDevice* CWindowMemory::Find(const std::string& strKey) const {
    const auto it = m_devices.find(strKey);
    return it == m_devices.end() ? nullptr : &it->second;
}

DeviceMemo CWindowMemory::MemoOf(const std::string& strKey) const {
    const RememberedDevice* pDevice = Find(strKey);
    // An unknown key gives a default memo: empty key, zero times, not new.
    return pDevice ? MemoOf(*pDevice) : DeviceMemo();
}

DeviceMemo CWindowMemory::MemoOf(const RememberedDevice& device) const {
    DeviceMemo memo;
    memo.strKey = device.strKey;
    memo.strName = QString::fromStdString(device.strName);
    memo.nFirstSeen = device.nFirstSeen;
    memo.nLastSeen = device.nLastSeen;
    // bNew and strWas come from this run's sets, not from the file.
    memo.bNew = m_new.count(device.strKey) != 0;
    const auto itWas = m_was.find(device.strKey);
    if (itWas != m_was.end())
        memo.strWas = itWas->second;
    return memo;
}

std::vector<DeviceRecord> NewlyHeard(const std::vector<DeviceRecord>& records,
                                     std::map<std::string, DeviceRecord>& heard) {
    std::vector<DeviceRecord> fresh;
    for (const DeviceRecord& record : records) {
        const std::string strKey = DeviceMemoryKey(record);
        const auto it = heard.find(strKey);
        // A record is skipped when it has no key or when its texts match what was last noted for
        // its key. Example: A, then A unchanged, gives one fresh A; A, then A with a new ip, gives
        // both.
        if (strKey.empty() || (it != heard.end() && SameRecordTexts(it->second, record)))
            continue;
        heard.insert_or_assign(strKey, record);
        fresh.push_back(record);
    }
    return fresh;
}

void CWindowMemory::StartSearch() {
    // With m_answered cleared, the next Remember writes each answering device again, and EndSearch
    // counts only this search's answers.
    m_answered.clear();
}

void CWindowMemory::Remember(const std::vector<DeviceRecord>& records) {
    // Only what changed since this search last remembered the device: each tick hands in the whole
    // store, and one batch keeps the file's writes to one transaction.
    if (!IsWritable())
        return;
    const std::vector<DeviceRecord> batch = NewlyHeard(records, m_answered);
    if (batch.empty())
        return;
    // A New change marks the key new for the rest of the run; a Moved change keeps the earlier
    // address and replaces any address kept from a previous move.
    for (MemoryChange& change : m_memory.Remember(batch)) {
        const std::string strKey = change.device.strKey;
        if (change.event == MemoryEvent::New)
            m_new.insert(strKey);
        else if (change.event == MemoryEvent::Moved)
            m_was.insert_or_assign(strKey, QString::fromStdString(change.strWas));
        m_devices.insert_or_assign(strKey, std::move(change.device));
    }
}

void CWindowMemory::EndSearch() {
    std::vector<std::string> answered;
    answered.reserve(m_answered.size());
    for (const auto& [strKey, record] : m_answered)
        answered.push_back(strKey);
    // MarkAway gets every key that answered and returns the devices it marked; only those already
    // in the map are flagged.
    for (const RememberedDevice& device : m_memory.MarkAway(answered)) {
        const auto it = m_devices.find(device.strKey);
        if (it != m_devices.end())
            it->second.bAway = true;
    }
}

bool CWindowMemory::Rename(const std::string& strKey, const QString& strName) {
    const auto it = m_devices.find(strKey);
    if (it == m_devices.end() || !m_memory.Rename(strKey, strName.toStdString()))
        return false;
    // A device the user named is one they care about: its moves and departures are told, unless
    // they say otherwise.
    if (it->second.strName.empty() && !strName.isEmpty() && !it->second.bNotify && SetNotify(strKey, true))
        it->second.bNotify = true;
    it->second.strName = strName.toStdString();
    return true;
}

bool CWindowMemory::SetNotify(const std::string& strKey, bool bNotify) {
    const auto it = m_devices.find(strKey);
    if (it == m_devices.end() || !m_memory.SetNotify(strKey, bNotify))
        return false;
    it->second.bNotify = bNotify;
    return true;
}

bool CWindowMemory::Forget(const std::string& strKey) {
    const auto it = m_devices.find(strKey);
    if (it == m_devices.end() || !m_memory.Forget(strKey))
        return false;
    // Only one device is kept for Undo, so a second Forget replaces the first.
    m_forgotten = std::move(it->second);
    m_devices.erase(it);
    // Answering again later makes it new once more, as a device never seen.
    m_answered.erase(strKey);
    return true;
}

bool CWindowMemory::Undo() {
    // When Restore fails, the forgotten device stays kept, so Undo can be tried again.
    if (!m_forgotten || !m_memory.Restore(*m_forgotten))
        return false;
    const std::string strKey = m_forgotten->strKey;
    m_devices.insert_or_assign(strKey, std::move(*m_forgotten));
    m_forgotten.reset();
    return true;
}
