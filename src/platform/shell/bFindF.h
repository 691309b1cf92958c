#pragma once
// Finds a program file along PATH and then below a given folder.

#include <QString>

struct FileSearch {
  QString FileName;   // in: the program's file name
  QString SearchRoot; // the folder searched after PATH
  bool Found = false;
  QString FoundPath; // out: the full path found, in its real case
};

namespace bFindF {

// Looks for FileName (any letter case) in each PATH folder, then, when not
// found and a root is given, in the tree below the root. Returns Found.
bool FindProgramFile(FileSearch &search, const QString &root);
QString TrimAtNull(const QString &text);

} // namespace bFindF
