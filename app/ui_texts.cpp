/*
 * Holds one table that pairs each text id with its English, simplified Chinese and traditional
 * Chinese strings, and looks texts up by the id's numeric value rather than by searching. UiText
 * picks the row at that index, confirms the row carries the same id, and decodes the column chosen
 * by the language code. The one-argument form takes the code from GetLanguageCode. Because lookup
 * is by position, rows must stay in the enum's order: inserting an id means inserting its row at
 * the same place.
 */
#include "app/ui_texts.h"

#include "platform/language.h"

#include <cstddef>

namespace {

// One text in three languages. Rows are plain pointers to string literals, so the table needs no
// construction at run time.
struct UiTextRow {
    // Stored only so UiText can confirm that the row at index N belongs to the id whose value is
    // N.
    UiTextId nId;
    // Also the fallback column: every language code other than 2 and 3 reads this one.
    const char* pszEnglish;
    // Read for language code 2, and the column below for code 3. Each keeps the English text's %n
    // markers, since callers fill them with QString::arg whatever the language.
    const char* pszSimplified;
    const char* pszTraditional;
};

// UTF-8; in the order of UiTextId, which UiText checks.
const UiTextRow kTexts[] = {
    {UiTextId::MenuLogIn, "Log In", "登录", "登入"},
    {UiTextId::MenuMyStorage, "My Storage", "我的存储", "我的儲存"},
    {UiTextId::MenuCopyAddress, "Copy IP Address", "复制 IP 地址", "複製 IP 位址"},
    {UiTextId::MenuCopyAll, "Copy All", "全部复制", "全部複製"},
    {UiTextId::MenuSaveList, "Save List…", "保存列表…", "儲存清單…"},
    {UiTextId::MenuNotify, "Notify Me of New Devices", "新设备通知我", "新裝置通知我"},
    {UiTextId::TipVendor, "Vendor", "厂商", "廠商"},
    {UiTextId::TipFirmware, "Firmware", "固件", "韌體"},
    {UiTextId::TipDetail, "Detail", "详细信息", "詳細資訊"},
    {UiTextId::TipId, "ID", "ID", "ID"},
    {UiTextId::CloseButtonName, "Close", "关闭", "關閉"},
    {UiTextId::SaveListTitle, "Save Device List", "保存设备列表", "儲存裝置清單"},
    {UiTextId::SaveListFilter, "CSV (*.csv);;JSON (*.json)", "CSV (*.csv);;JSON (*.json)",
     "CSV (*.csv);;JSON (*.json)"},
    {UiTextId::SaveListFailed, "Could not save %1: %2", "无法保存 %1：%2", "無法儲存 %1：%2"},
    {UiTextId::NotifyAppeared, "Device found", "发现设备", "發現裝置"},
    {UiTextId::NotifyLeft, "Device left", "设备已离开", "裝置已離開"},
    {UiTextId::NotifyBody, "%1 at %2", "%1（%2）", "%1（%2）"},
    {UiTextId::NotifyMany, "Device list changed", "设备列表已变化", "裝置清單已變更"},
    {UiTextId::NotifyManyBody, "%1 found, %2 left", "发现 %1 台，离开 %2 台", "發現 %1 台，離開 %2 台"},
    {UiTextId::HintBroadcastSkipped, "Broadcast search skipped: UDP port 67 needs cap_net_bind_service.",
     "已跳过广播搜索：UDP 端口 67 需要 cap_net_bind_service 权限。",
     "已略過廣播搜尋：UDP 連接埠 67 需要 cap_net_bind_service 權限。"},
    {UiTextId::HintBroadcastYieldsToServer,
     "Broadcast search skipped: UDP port 67 is taken by a DHCP server.",
     "已跳过广播搜索：UDP 端口 67 已被 DHCP 服务器占用。",
     "已略過廣播搜尋：UDP 連接埠 67 已被 DHCP 伺服器佔用。"},
    {UiTextId::HintNoInterface, "No search was sent: no network interface is up.",
     "未发送搜索：没有已启用的网络接口。", "未傳送搜尋：沒有已啟用的網路介面。"},
    {UiTextId::HintNoAnswer, "No device answered. A firewall may drop the replies: allow UDP %1.",
     "没有设备应答。防火墙可能丢弃了回复：请允许 UDP %1。",
     "沒有裝置回應。防火牆可能丟棄了回覆：請允許 UDP %1。"},
    {UiTextId::HintNoDevice, "No device found.", "未找到设备。", "找不到裝置。"},
    {UiTextId::HintBroadcastSkippedShort, "Broadcast search off (port 67).", "广播搜索未运行（端口 67）。",
     "廣播搜尋未執行（連接埠 67）。"},
    {UiTextId::HintNoInterfaceShort, "No network interface is up.", "没有已启用的网络接口。",
     "沒有已啟用的網路介面。"},
    {UiTextId::HintNoAnswerShort, "No device answered. Firewall?", "没有设备应答，防火墙？",
     "沒有裝置回應，防火牆？"},
    {UiTextId::StatusFoundOne, "1 device found", "找到 1 台设备", "找到 1 台裝置"},
    {UiTextId::StatusFoundMany, "%1 devices found", "找到 %1 台设备", "找到 %1 台裝置"},
    {UiTextId::NoticeNoBrowser, "No web browser is set up to open %1.", "没有可打开 %1 的网页浏览器。",
     "沒有可開啟 %1 的網頁瀏覽器。"},
    {UiTextId::NoticeNoBrowserShort, "No web browser is set up.", "未设置网页浏览器。", "未設定網頁瀏覽器。"},
    {UiTextId::NoticeNoFileManager, "No file manager is set up to open %1.", "没有可打开 %1 的文件管理器。",
     "沒有可開啟 %1 的檔案管理員。"},
    {UiTextId::NoticeNoFileManagerShort, "No file manager is set up.", "未设置文件管理器。",
     "未設定檔案管理員。"},
    {UiTextId::NoticeNotReleased, "An old connection stays open: %1. Close it in the file manager.",
     "旧连接仍未关闭：%1。请在文件管理器中关闭它。", "舊連線仍未關閉：%1。請在檔案管理員中關閉它。"},
    {UiTextId::NoticeNotReleasedShort, "An old connection stays open.", "旧连接仍未关闭。",
     "舊連線仍未關閉。"},
    {UiTextId::NoticeNotStarted, "Could not start %1.", "无法启动 %1。", "無法啟動 %1。"},
    {UiTextId::NoticeAbnormal, "%1 ended abnormally.", "%1 异常结束。", "%1 異常結束。"},
    {UiTextId::NoticeFailed, "%1 failed (exit code %2).", "%1 失败（退出码 %2）。",
     "%1 失敗（結束代碼 %2）。"},
    {UiTextId::InstanceLockFailed, "Vantro Roamdock cannot check for a running copy: %1.",
     "Vantro Roamdock 无法检查是否已有运行中的副本：%1。",
     "Vantro Roamdock 無法檢查是否已有執行中的副本：%1。"},
    {UiTextId::InstanceUnreachable, "Vantro Roamdock is already running but does not answer.",
     "Vantro Roamdock 已在运行，但没有响应。", "Vantro Roamdock 已在執行，但沒有回應。"},
    {UiTextId::SpokenJoined, "%1 joined", "%1 已加入", "%1 已加入"},
    {UiTextId::SpokenLeft, "%1 left", "%1 已离开", "%1 已離開"},
    {UiTextId::SpokenMany, "Device list changed: %1 found, %2 left", "设备列表已变化：发现 %1 台，离开 %2 台",
     "裝置清單已變更：發現 %1 台，離開 %2 台"},
    {UiTextId::SortByName, "Sort by Host Name", "按主机名排序", "依主機名稱排序"},
    {UiTextId::SortByAddress, "Sort by IP Address", "按 IP 地址排序", "依 IP 位址排序"},
    {UiTextId::SortByType, "Sort by Device Type", "按设备类型排序", "依裝置類型排序"},
    {UiTextId::SortDescending, "Sort Descending", "降序排列", "遞減排序"},
    {UiTextId::ToggleOn, "%1: On", "%1：开", "%1：開"},
    {UiTextId::ToggleOff, "%1: Off", "%1：关", "%1：關"},
    {UiTextId::MenuRename, "Rename…", "重命名…", "重新命名…"},
    {UiTextId::MenuForget, "Forget Device", "忘记设备", "忘記裝置"},
    {UiTextId::MenuShowAway, "Show Away Devices", "显示不在线的设备", "顯示不在線的裝置"},
    {UiTextId::RenameTitle, "Rename Device", "重命名设备", "重新命名裝置"},
    {UiTextId::RenameLabel, "Name for %1:", "%1 的名称：", "%1 的名稱："},
    {UiTextId::MarkNew, "New", "新", "新"},
    {UiTextId::SpokenAway, "%1, away", "%1，不在线", "%1，不在線"},
    {UiTextId::TipName, "Name", "名称", "名稱"},
    {UiTextId::TipAway, "Away, last seen %1", "不在线，最后一次出现于 %1", "不在線，最後一次出現於 %1"},
    {UiTextId::TipWas, "Was %1", "原为 %1", "原為 %1"},
    {UiTextId::ExportName, "Name", "名称", "名稱"},
    {UiTextId::ExportFirstSeen, "First Seen", "首次出现", "首次出現"},
    {UiTextId::ExportLastSeen, "Last Seen", "最后出现", "最後出現"},
    {UiTextId::NoticeForgotten, "%1 was forgotten. Press Ctrl+Z or click here to undo.",
     "已忘记 %1。按 Ctrl+Z 或点击此处撤销。", "已忘記 %1。按 Ctrl+Z 或按一下此處復原。"},
    {UiTextId::NoticeForgottenShort, "Forgotten. Ctrl+Z undoes.", "已忘记。Ctrl+Z 撤销。",
     "已忘記。Ctrl+Z 復原。"},
    {UiTextId::NoticeLastSeen, "%1 is away: it was last seen %2.", "%1 不在线：最后一次出现于 %2。",
     "%1 不在線：最後一次出現於 %2。"},
    {UiTextId::NoticeLastSeenShort, "Away, last seen %1", "不在线，最后出现 %1", "不在線，最後出現 %1"},
    {UiTextId::NoticeNoMemory, "Devices are not remembered: %1", "不会记住设备：%1", "不會記住裝置：%1"},
    {UiTextId::NoticeNoMemoryShort, "Devices are not remembered.", "不会记住设备。", "不會記住裝置。"},
    {UiTextId::NoticeStorageSilent, "The storage of %1 is not answering. Is a drive inserted?",
     "%1 的存储没有应答。是否已插入磁盘？", "%1 的儲存沒有回應。是否已插入磁碟？"},
    {UiTextId::NoticeStorageSilentShort, "Storage not answering. Drive inserted?",
     "存储没有应答。已插入磁盘？", "儲存沒有回應。已插入磁碟？"},
    {UiTextId::NoticeStorageSilentDetail, "No connection to %1 port %2: %3.", "无法连接 %1 的端口 %2：%3。",
     "無法連線至 %1 的連接埠 %2：%3。"},
    {UiTextId::NoticeNoSmbBackend,
     "The file manager cannot open %1: its SMB support is missing. Install the package gvfs-backends.",
     "文件管理器无法打开 %1：缺少 SMB 支持。请安装软件包 gvfs-backends。",
     "檔案管理員無法開啟 %1：缺少 SMB 支援。請安裝套件 gvfs-backends。"},
    {UiTextId::NoticeNoSmbBackendShort, "Install gvfs-backends for SMB.", "请安装 gvfs-backends 以支持 SMB。",
     "請安裝 gvfs-backends 以支援 SMB。"},
    {UiTextId::NoticeNoSmbBackendDetail, "%1 is missing.", "缺少 %1。", "缺少 %1。"},
};
// Ties the row count to UiTextCount at compile time, so an id added without a row, or a row
// without an id, stops the build instead of shifting every later lookup. It checks the count only;
// a row in the wrong place is caught by the id comparison in UiText.
static_assert(std::size(kTexts) == static_cast<size_t>(UiTextId::UiTextCount), "one row per text");

} // namespace

// For example, MenuMyStorage is the second enumerator, value 1, so nIndex is 1 and selects the
// second row; code 3 returns its traditional column, while code 0 or 7 returns its English one.
QString UiText(UiTextId nId, int nLanguageCode) {
    const size_t nIndex = static_cast<size_t>(nId);
    // The bounds test comes first, so the row is never read past the table's end. An id out of
    // range, or a row holding another id, yields an empty QString rather than some other text.
    if (nIndex >= std::size(kTexts) || kTexts[nIndex].nId != nId)
        return QString();
    const UiTextRow& row = kTexts[nIndex];
    // Negative and unknown codes fall through to English, so the result is never empty for a valid
    // id.
    switch (nLanguageCode) {
    case 2:
        // The literals are UTF-8 bytes, and fromUtf8 decodes them as such, independent of the
        // process locale.
        return QString::fromUtf8(row.pszSimplified);
    case 3:
        return QString::fromUtf8(row.pszTraditional);
    default:
        return QString::fromUtf8(row.pszEnglish);
    }
}

// Asks for the language on every call and caches nothing, so each text follows whatever
// GetLanguageCode returns at that moment.
QString UiText(UiTextId nId) {
    return UiText(nId, GetLanguageCode());
}
