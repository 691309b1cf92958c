#pragma once
// Paths of the user's special folders, by their shell folder numbers.

#include <QString>

namespace shFolder {

enum SpecialFolder : int {
  Desktop = 0x00,
  Programs = 0x02,
  Personal = 0x05, // My Documents
  Favorites = 0x06,
  Startup = 0x07,
  Recent = 0x08,
  StartMenu = 0x0B,
  MyMusic = 0x0D,
  MyVideo = 0x0E,
  DesktopDirectory = 0x10,
  Fonts = 0x14,
  Templates = 0x15,
  AppData = 0x1A,
  LocalAppData = 0x1C,
  InternetCache = 0x20,
  Windows = 0x24,
  System = 0x25,
  ProgramFiles = 0x26,
  MyPictures = 0x27,
  Profile = 0x28,
  CommonAppData = 0x23,
};

// The folder's path; "" when there is none. The number 0 means My Documents:
// the caller's variable is then set to 5.
QString GetSpecialFolderPath(int &folder);

} // namespace shFolder
