#pragma once
// Start-up of the program: the single-instance lock, the splash window and the
// main window, in that order; and the program's version numbers.

#include <QString>

#include <functional>

class QWidget;

namespace mainMod {

// Makes and loads the main window (it shows itself while loading).
using MainWindowFactory = std::function<QWidget *()>;

// The entry point. Returns false, having made no window and written nothing,
// when another instance of the program runs; the caller then ends.
bool Main(const MainWindowFactory &makeMainWindow);

// The fonts the settings name by their Windows names ("Courier New", the
// default) resolve to their metric twins here, else to a font of their kind.
void InstallFontSubstitutes();

// Takes the program's single-instance lock (kept until the process ends).
// True when this process holds it, also on a second call.
bool AcquireInstanceLock();
// The lock file: the user's runtime folder, else the temporary folder.
QString InstanceLockPath();

// The program's version: major, minor and revision.
int VersionMajor();
int VersionMinor();
int VersionRevision();
// "major.minor.revision".
QString VersionText();

// The program's help file (absolute path): the DEFAULT/BOL setting, else
// Vantel-Halvern.chm in the data folder; relative names are taken from there.
QString HelpFile();
void SetHelpFile(const QString &path);
// Reads the help file's name from the settings again.
void LoadHelpFileSetting();
// Opens the help file through the desktop, or says that none is installed.
void ShowHelp(QWidget *parent);

// The main window made by Main (null before).
QWidget *StartedMainWindow();

} // namespace mainMod
