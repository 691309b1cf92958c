/*
 * Maps shell folder numbers to Qt's standard locations and gives an empty string for numbers the
 * switch does not list.
 */
#include "shFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace shFolder {

QString GetSpecialFolderPath(int &folder) {
  // This runs before the switch, so Desktop, which is also 0, resolves as Personal.
  if (folder == 0)
    folder = Personal;
  QStandardPaths::StandardLocation loc;
  switch (folder) {
  case Personal: loc = QStandardPaths::DocumentsLocation; break;
  case DesktopDirectory: loc = QStandardPaths::DesktopLocation; break;
  case MyMusic: loc = QStandardPaths::MusicLocation; break;
  case MyVideo: loc = QStandardPaths::MoviesLocation; break;
  case MyPictures: loc = QStandardPaths::PicturesLocation; break;
  case Fonts: loc = QStandardPaths::FontsLocation; break;
  case AppData: loc = QStandardPaths::GenericConfigLocation; break;
  case LocalAppData: loc = QStandardPaths::GenericDataLocation; break;
  case InternetCache: loc = QStandardPaths::GenericCacheLocation; break;
  case Profile: return QDir::homePath();
  case Programs:
  case StartMenu: loc = QStandardPaths::ApplicationsLocation; break;
  default: return QString();
  }
  // This only names the folder, which may not exist yet; the result is empty when Qt cannot
  // determine the location.
  return QStandardPaths::writableLocation(loc);
}

} // namespace shFolder
