#pragma once
// Where the skin lives: the data folder below SharedDataRoot(), the layout file in it, and the
// pictures folder with the images the window loads itself. The start-up writes them, the window
// reads them.

#include <QString>

/// Below SharedDataRoot(): the layout file's folder, and the images' folder below that.
constexpr char kDataFolder[] = "/KIRUNSearchTools";
constexpr char kPictureSubfolder[] = "/Picture";
/// The layout file in the data folder.
constexpr char kLayoutFileName[] = "/WndLayoutInfo.xml";
/// The images the window loads itself, in the picture folder.
constexpr char kRegionBitmapName[] = "/SearchDevice_BlackGround.bmp";
constexpr char kHeaderBackgroundName[] = "/headerbackground.png";
constexpr char kHeaderDividerName[] = "/headerclip.png";

/// SharedDataRoot() with the data folder, and with the picture folder.
QString DataFolderPath();
QString PictureFolderPath();
/// The layout file as a layout path, relative to SharedDataRoot() as LoadLayout takes it.
QString LayoutFileLayoutPath();
