#pragma once
// Private-profile (INI) files: case-insensitive section and key names, the
// first match wins, blanks around values are trimmed on reading and a value in
// matching quotes loses them, and a write changes one line and keeps every
// other line of the file as it was. Values that reading would change (blanks
// at either end, quotes around them) are written in double quotes, so every
// value reads back exactly as written.
//
// Files are written as UTF-8 with LF line ends and read with LF or CR LF; a
// file that is not valid UTF-8 is read as Windows-1252. Every write replaces
// the whole file atomically. Parsed files are cached per path and checked
// against the file on disk before each use, so every read sees the file as it
// is now without parsing it again when nothing changed.

#include <QString>
#include <QStringList>

namespace PrivateProfile {

// Size of the read buffer of the profile service: a value comes back with at
// most DefaultBufferSize - 1 characters.
inline constexpr int DefaultBufferSize = 1024;

// The value of `key` in `section`, trimmed, or `defaultValue` when the file,
// section or key is missing; cut to bufferSize - 1 characters.
QString readString(const QString &path, const QString &section, const QString &key,
                   const QString &defaultValue = QString(), int bufferSize = DefaultBufferSize);

// Stores `value` under `section`/`key`, creating the file and the section when
// they are missing. Returns false when nothing could be written (the folder or
// file is not writable) or when a name or value would break the file's line
// structure (a line break, or "]" in a section name, "=" in a key name).
bool writeString(const QString &path, const QString &section, const QString &key, const QString &value);

// Removes one key. True when the file no longer holds it.
bool deleteKey(const QString &path, const QString &section, const QString &key);

// Removes a section with all its keys. True when the file no longer holds it.
bool deleteSection(const QString &path, const QString &section);

// Section names in file order. With a buffer size, the list is cut as the
// profile service cuts it: the names, each ended by a NUL, and a final NUL
// must fit into bufferSize characters; the last name that does not fit is
// shortened. bufferSize <= 0 means no limit.
QStringList sectionNames(const QString &path, int bufferSize = 0);

// Key names of one section in file order (the first occurrence of each name),
// cut like sectionNames().
QStringList keyNames(const QString &path, const QString &section, int bufferSize = 0);

// Groups many writes to one file into one file replacement. While a Batch is
// alive, writes to its path change the cached copy only, and reads of that
// path see those changes; commit() (or the destructor) writes the file once.
class Batch {
public:
  explicit Batch(const QString &path);
  ~Batch();
  Batch(const Batch &) = delete;
  Batch &operator=(const Batch &) = delete;

  // Writes the file when anything changed. True on success or when nothing
  // had to be written. Ends the batch.
  bool commit();

private:
  QString m_path;
  bool m_active = true;
};

// Forgets every cached file (tests use it after changing files behind the
// cache's back within the same second).
void clearCache();

} // namespace PrivateProfile
