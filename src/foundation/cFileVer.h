#pragma once
// Version information of a file. Executables here carry no version resource;
// this program's own executable reports the version it was built with.

#include <QString>

class cFileVer {
public:
  QString FullPathName() const { return fullPathName_; }
  void SetFullPathName(const QString &newVal);
  void Refresh();

  bool Available() const { return available_; }
  QString VerStructure() const { return verStructure_; }
  QString VerFile() const { return verFile_; }
  QString VerProduct() const { return verProduct_; }
  QString FileFlags() const { return fileFlags_; }
  QString FileOS() const { return fileOS_; }
  QString FileType() const { return fileType_; }
  QString FileSubType() const { return fileSubType_; }
  QString Language() const { return strings_[0]; }
  QString Comments() const { return strings_[1]; }
  QString CompanyName() const { return strings_[2]; }
  QString FileDescription() const { return strings_[3]; }
  QString FileVersion() const { return strings_[4]; }
  QString InternalName() const { return strings_[5]; }
  QString LegalCopyright() const { return strings_[6]; }
  QString LegalTrademarks() const { return strings_[7]; }
  QString OriginalFilename() const { return strings_[8]; }
  QString ProductName() const { return strings_[9]; }
  QString ProductVersion() const { return strings_[10]; }
  QString PrivateBuild() const { return strings_[11]; }
  QString SpecialBuild() const { return strings_[12]; }

  // The version this program was built as ("major.minor.patch").
  static QString BuildVersion();

  QString PredefinedName(qint32 which) const;
  QString PredefinedValue(qint32 which) const;

  // "7.00.62300" for 7.0.623.0, "1.02.0345" for 1.2.0.345.
  static QString FormatVersion(quint16 major, quint16 minor, quint16 build, quint16 revision);
  static QString FlagsText(quint32 flags);
  static QString OsText(quint32 os);
  static QString TypeText(quint32 type);
  // For drivers and fonts; otherwise `current` unchanged.
  static QString SubTypeText(quint32 type, quint32 subType, const QString &current);

private:
  QString fullPathName_;
  bool available_ = false;
  QString verStructure_, verFile_, verProduct_, fileFlags_, fileOS_, fileType_, fileSubType_;
  QString strings_[15];
};
