#pragma once
// A file of this computer: names, sizes, times and attributes, read when
// FullPathName is set and again on Refresh.

#include <QDateTime>
#include <QString>

class CFileInfo {
public:
  // Attribute bits.
  enum : qint32 {
    AttrReadOnly = 1,
    AttrHidden = 2,
    AttrSystem = 4,
    AttrDirectory = 16,
    AttrArchive = 32,
    AttrNormal = 128,
    AttrTemporary = 256,
    AttrCompressed = 2048,
  };

  QString FullPathName() const { return fullPathName_; }
  // Made an absolute path; then the object refreshes itself.
  void SetFullPathName(const QString &newVal);
  void Refresh();

  QString FileName() const { return fileName_; }
  QString FilePath() const { return filePath_; } // ends with "/"
  QString FileExtension() const;
  // There are no 8.3 names here: the upper-cased name and the full path.
  QString ShortName() const { return fileName_.toUpper(); }
  QString ShortPathName() const { return fullPathName_; }
  QString ShortPath() const { return filePath_; }
  QString DisplayName() const { return fileName_; }
  QString TypeName() const { return typeName_; }
  bool FileExists() const { return fileExists_; }
  bool PathExists() const { return pathExists_; }

  qint64 FileSize() const { return fileSize_; }
  qint32 FileSizeHigh() const { return static_cast<qint32>(fileSize_ >> 32); }
  // The size on disk, low and high 32-bit words.
  qint32 CompressedFileSize() const { return static_cast<qint32>(static_cast<quint32>(diskSize_)); }
  qint32 CompressedFileSizeHigh() const { return static_cast<qint32>(diskSize_ >> 32); }
  qint64 DiskSize() const { return diskSize_; }

  QDateTime CreationTime() const { return created_; }
  QDateTime LastAccessTime() const { return accessed_; }
  QDateTime ModifyTime() const { return modified_; }
  // Local times; a time the file system cannot take leaves everything as it was.
  void SetCreationTime(const QDateTime &newVal);
  void SetLastAccessTime(const QDateTime &newVal);
  void SetModifyTime(const QDateTime &newVal);

  qint32 Attributes() const { return attributes_; }
  // Only the read-only bit can be written here; nothing happens for a missing file.
  void SetAttributes(qint32 newVal);
  bool attrReadOnly() const { return attributes_ & AttrReadOnly; }
  bool attrHidden() const { return attributes_ & AttrHidden; }
  bool attrSystem() const { return attributes_ & AttrSystem; }
  bool attrArchive() const { return attributes_ & AttrArchive; }
  bool attrTemporary() const { return attributes_ & AttrTemporary; }
  bool attrCompressed() const { return attributes_ & AttrCompressed; }
  void SetAttrReadOnly(bool v) { setBit(AttrReadOnly, v); }
  void SetAttrHidden(bool v) { setBit(AttrHidden, v); }
  void SetAttrSystem(bool v) { setBit(AttrSystem, v); }
  void SetAttrArchive(bool v) { setBit(AttrArchive, v); }
  void SetAttrTemporary(bool) {}
  void SetAttrCompressed(bool) {}

  // "1.50KB (1,536 bytes)" and the like, with the locale's separators.
  static QString FormatFileSize(qint64 size);
  // The locale's long date, a blank and its long time.
  static QString FormatFileDate(const QDateTime &dt);

private:
  void setBit(qint32 bit, bool on);
  void setTime(int which, const QDateTime &value);

  QString fullPathName_, fileName_, filePath_, typeName_;
  bool fileExists_ = false, pathExists_ = false;
  qint64 fileSize_ = 0, diskSize_ = 0;
  QDateTime created_, accessed_, modified_;
  qint32 attributes_ = 0;
};
