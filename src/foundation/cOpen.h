#pragma once
// One open or save dialog request and its result. Set the inputs, call Do_Open
// or Do_Save, read ErrCode and then FullPath (and PathRoot or f_Name).

#include <QString>
#include <QStringList>

class QWidget;

class cOpen {
public:
  QString Title;
  QString Def_Dir;
  // Pairs separated by NUL characters: description, NUL, patterns ("*.a;*.b"), ...
  QString Filter;
  // When set, a first filter by this description lists the folders and the
  // files the user may run: programs here carry no telling extension.
  QString ProgramsFilter;
  // In: the proposed name. Out: the chosen file's name when the file exists,
  // else empty (there are no separate short names here).
  QString f_Name;
  QWidget *formHwnd = nullptr;

  QString FullPath;
  // The chosen file's folder, ending with "/".
  QString PathRoot;
  // 0 a file was chosen, 1 cancelled, other values a dialog failure.
  qint32 ErrCode = 0;
  QString ErrMsg;

  void Do_Open();
  void Do_Save();

  // The name filters of a NUL-separated filter text ("Text Files (*.txt)").
  static QStringList NameFilters(const QString &filter);
  // A filter description without its patterns: "Program files (*.exe)" gives
  // "Program files".
  static QString WithoutPatterns(const QString &description);

private:
  void run(bool save);
};
