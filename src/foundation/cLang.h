#pragma once
// Writes the built-in language files (Italiano.lng, English.lng) from the
// built-in text table, reporting its progress through two signals.

#include <QObject>
#include <QString>

class cLang : public QObject {
  Q_OBJECT
public:
  explicit cLang(QObject *parent = nullptr) : QObject(parent) {}

  // Writes Italiano.lng (bItalian) or English.lng in the program folder.
  // Without bForce an existing file is left alone.
  void WriteRes2Ini(bool bItalian, bool bForce = false);

signals:
  // Raised once before a file is written, with its full path.
  void Init(const QString &szMsg);
  // Progress 0..99 while the file is written.
  void Status(int iPerc);
};
