/*
 * Joins SharedDataRoot() with the data and picture folders; the layout path stays relative,
 * without the root.
 */
#include "skin/skin_files.h"

#include "platform/data_folder.h"

QString DataFolderPath() {
    return SharedDataRoot() + QString::fromLatin1(kDataFolder);
}

QString PictureFolderPath() {
    return DataFolderPath() + QString::fromLatin1(kPictureSubfolder);
}

QString LayoutFileLayoutPath() {
    return QString::fromLatin1(kDataFolder) + QString::fromLatin1(kLayoutFileName);
}
