#include "app/ui_texts.h"

#include "platform/language.h"

#include <cstddef>

namespace {

struct UiTextRow {
    UiTextId nId;
    const char* pszEnglish;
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
    {UiTextId::SaveListFailed, "Could not save %1", "无法保存 %1", "無法儲存 %1"},
    {UiTextId::NotifyAppeared, "Device found", "发现设备", "發現裝置"},
    {UiTextId::NotifyLeft, "Device left", "设备已离开", "裝置已離開"},
    {UiTextId::NotifyBody, "%1 at %2", "%1（%2）", "%1（%2）"},
    {UiTextId::NotifyMany, "Device list changed", "设备列表已变化", "裝置清單已變更"},
    {UiTextId::NotifyManyBody, "%1 found, %2 left", "发现 %1 台，离开 %2 台", "發現 %1 台，離開 %2 台"},
};
static_assert(std::size(kTexts) == static_cast<size_t>(UiTextId::UiTextCount), "one row per text");

} // namespace

QString UiText(UiTextId nId, int nLanguageCode) {
    const size_t nIndex = static_cast<size_t>(nId);
    if (nIndex >= std::size(kTexts) || kTexts[nIndex].nId != nId)
        return QString();
    const UiTextRow& row = kTexts[nIndex];
    switch (nLanguageCode) {
    case 2:
        return QString::fromUtf8(row.pszSimplified);
    case 3:
        return QString::fromUtf8(row.pszTraditional);
    default:
        return QString::fromUtf8(row.pszEnglish);
    }
}

QString UiText(UiTextId nId) {
    return UiText(nId, GetLanguageCode());
}
