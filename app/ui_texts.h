#pragma once
// Every text the window adds to its layout (menu entries, tooltip labels, notifications, dialog
// titles, search hints, failure notices), in English, simplified Chinese and traditional Chinese. The
// language follows the layout's: the product's language code 2 is simplified Chinese, 3 traditional, anything
// else English.

#include <QString>

enum class UiTextId {
    MenuLogIn,
    MenuMyStorage,
    MenuCopyAddress,
    MenuCopyAll,
    MenuSaveList,
    MenuNotify,
    TipVendor,
    TipFirmware,
    TipDetail,
    TipId,
    CloseButtonName,
    SaveListTitle,
    SaveListFilter, ///< file dialog filter: CSV first, then JSON
    SaveListFailed, ///< "%1" is the file name, "%2" the system's reason
    NotifyAppeared, ///< notification summary for a new device
    NotifyLeft,     ///< notification summary for a device that said goodbye
    NotifyBody,     ///< "%1" host name, "%2" address
    NotifyMany,     ///< summary when many devices came or went at once
    NotifyManyBody, ///< "%1" devices found, "%2" devices left
    HintBroadcastSkipped,
    HintBroadcastYieldsToServer, ///< the broadcast search left port 67 to a DHCP server
    HintNoInterface,
    HintNoDevice,
    HintBroadcastSkippedShort, ///< the status line's forms: the full texts go to its tooltip
    HintNoInterfaceShort,
    StatusFoundOne,
    StatusFoundMany, ///< "%1" the number of devices listed
    NoticeNoBrowser, ///< "%1" the URL
    NoticeNoBrowserShort,
    NoticeNoFileManager, ///< "%1" the URL
    NoticeNoFileManagerShort,
    NoticeNotReleased, ///< "%1" the connection still held
    NoticeNotReleasedShort,
    NoticeNotStarted,   ///< "%1" the command
    NoticeAbnormal,     ///< "%1" the command
    NoticeFailed,       ///< "%1" the command, "%2" its exit code
    InstanceLockFailed, ///< "%1" the folder and why
    InstanceUnreachable,
    SpokenJoined, ///< "%1" the device's host name
    SpokenLeft,   ///< "%1" the device's host name
    SpokenMany,   ///< "%1" devices found, "%2" devices left
    SortByName,
    SortByAddress,
    SortByType,
    SortDescending,
    ToggleOn,  ///< "%1" a menu item's text: its state for screen readers
    ToggleOff, ///< "%1" a menu item's text
    MenuRename,
    MenuForget,
    MenuShowAway,
    RenameTitle,
    RenameLabel, ///< "%1" the device's host name
    MarkNew,     ///< the mark on a device seen for the first time
    SpokenAway,  ///< "%1" a row's name: how a screen reader hears an away row
    TipName,     ///< the tooltip's label for the user's name
    TipAway,     ///< "%1" when the device was last seen
    TipWas,      ///< "%1" the address the device had before
    ExportName,
    ExportFirstSeen,
    ExportLastSeen,
    NoticeForgotten, ///< "%1" the device's name
    NoticeForgottenShort,
    NoticeLastSeen,      ///< "%1" the device's name, "%2" when it was last seen
    NoticeLastSeenShort, ///< "%1" when it was last seen
    NoticeNoMemory,      ///< "%1" why the devices cannot be remembered
    NoticeNoMemoryShort,
    NoticeStorageSilent, ///< "%1" the device's address
    NoticeStorageSilentShort,
    NoticeStorageSilentDetail, ///< "%1" the address, "%2" the port, "%3" the system's reason
    NoticeNoSmbBackend,        ///< "%1" the URL
    NoticeNoSmbBackendShort,
    NoticeNoSmbBackendDetail, ///< "%1" the backend file that is missing
    MenuWhyNothing,
    WhyCopy,
    WhyCauses,
    WhyFix, ///< "%1" what to try
    WhySearch,
    WhyInterface, ///< "%1" the interface, "%2" its address, "%3" WhySent or WhyNotSent, "%4" WhyJoined or
                  ///< WhyNotJoined, "%5" the devices that answered
    WhySent,
    WhyNotSent,
    WhyJoined,
    WhyNotJoined,
    WhyPort67, ///< "%1" the port's state
    Port67Held,
    Port67HeldByServer,
    Port67NoPermission,
    Port67Sandboxed,
    Port67HelperMissing,
    Port67Failed,
    WhyFirewall, ///< "%1" the firewalls found, or FirewallNone
    FirewallUfw,
    FirewallFirewalld,
    FirewallNftDrops,
    FirewallNone,
    WhyTunnel,  ///< "%1" the VPN interface
    WhyAnswers, ///< "%1" the devices that answered
    CauseNoInterface,
    FixNoInterface,
    CauseServer,
    FixServer,
    CauseNoPermission,
    FixNoPermission, ///< "%1" the helper's path
    CauseSandboxed,
    FixSandboxed,
    CauseHelperMissing,
    FixHelperMissing,  ///< "%1" the helper's path
    CausePort67Failed, ///< "%1" the system's reason
    FixPort67Failed,
    CauseTunnel, ///< "%1" the VPN interface
    FixTunnel,
    CauseUfw,
    FixUfw,
    CauseFirewalld,
    FixFirewalld,
    CauseNft,
    FixNft,
    CauseNoAnswer,
    FixNoAnswer,
    ShortTunnel,
    ShortUfw,
    ShortFirewalld,
    ShortNft,
    NotifyShow,     ///< the action of a click on a device's notification
    TipSelectFirst, ///< why Log In and My Storage are greyed
    SpokenSorted,   ///< "%1" the column's title, "%2" SpokenAscending or SpokenDescending
    SpokenAscending,
    SpokenDescending,
    SpokenCopiedOne,
    SpokenCopiedMany,    ///< "%1" the number of devices
    SpokenCopiedAddress, ///< "%1" the address copied
    SpokenSavedOne,      ///< "%1" the file's name
    SpokenSavedMany,     ///< "%1" the number of devices, "%2" the file's name
    MenuWatchBackground,
    MenuQuit,
    MenuNotifyDevice,  ///< the row menu's "notify me" for one remembered device
    WatchNew,          ///< "%1" name, "%2" address
    WatchMoved,        ///< "%1" name, "%2" new address
    WatchLeft,         ///< "%1" name
    WatchLeftBody,     ///< "%1" the address it was last seen at
    WatchBack,         ///< "%1" name, "%2" address
    WatchSwitchFailed, ///< "%1" why the autostart entry could not be written or removed
    UiTextCount
};

/// The text in the language of `nLanguageCode` (the product's code, as GetLanguageCode returns).
QString UiText(UiTextId nId, int nLanguageCode);

/// The text in the system locale's language, the one the layout was chosen with.
QString UiText(UiTextId nId);
