#pragma once
// Backup media of the local server: what BACKUP and RESTORE (and the media
// statements HEADERONLY, LABELONLY, FILELISTONLY, VERIFYONLY) are built on.
// Plain C++ on SQLite and OpenSSL; knows nothing of sessions, rights or msdb.
//
// Media format (our own)
//   A media set is one file or several; each file is one media family. Every
//   family file starts with two 4 KiB header slots (the media label and the
//   committed state: set count, last set descriptor, end offset), each with a
//   SHA-256 of itself and a generation number. A commit writes the slot not in
//   use and syncs, so a crash leaves either the old state or the new one.
//   Backup sets follow at 4 KiB boundaries, numbered 1..n (Position): the set's
//   data, then its descriptor (every HEADERONLY and FILELISTONLY field, the
//   offset of the previous descriptor, its own SHA-256). Nothing before a
//   committed end is ever rewritten; an append writes past the current end of
//   the file, syncs, and only then commits the header slot. A cancelled or
//   failed append truncates the file back to its old length; INIT and new
//   media write a fresh file beside the old one and rename it into place.
//
// Striping
//   A set written to N files is one logical stream cut into 1 MiB stripe units
//   dealt round robin: unit k lives in family k mod N. Every family holds a
//   copy of the set's descriptor (with its own share of the data), so HEADERONLY
//   and LABELONLY read any one family; VERIFYONLY and RESTORE need them all.
//
// Unit of differential and log sets: SQLite pages of the database image.
//   A full set holds the whole image, page n at offset (n-1) * page size of
//   its stream. A differential set holds the pages whose 128-bit digest differs
//   from the one recorded at the last full backup (and every page past that
//   backup's page count); a log set holds the pages that differ from the last
//   backup of any kind. Such a set's stream is its pages followed by a table of
//   their page numbers, and the set records the database's page count, so that
//   applying it also shrinks or grows the file. Each set's checksum is a SHA-256
//   over the digests of its stored pages and the page table.
//
// The chain and its sequence numbers
//   Every backup takes a snapshot and numbers it with a sequence number that
//   only grows (microseconds since 1970, or the previous number plus one):
//   FirstLsn/LastLsn/CheckpointLsn/DatabaseBackupLsn hold these numbers.
//     full:         First = Last = Checkpoint = its snapshot; DatabaseBackupLsn =
//                   the previous full's checkpoint (0 for the first)
//     differential: First = Last = Checkpoint = its snapshot; DatabaseBackupLsn =
//                   its base full's checkpoint
//     log:          First = LastLsn of the backup before it (any kind); Last =
//                   Checkpoint = its snapshot; DatabaseBackupLsn = the base full's
//   Because a page set is only exact against the state it was computed from,
//   restore applies a differential only directly onto its base full, and a log
//   only onto the state whose LastLsn equals the log's FirstLsn: the full, then
//   the differential taken before the first log wanted (if there is one), then
//   every log after it. A set out of that order is refused (4305 too late,
//   4326 too early, 3136 wrong differential base, 4330 another lineage).
//
//   ChainState is what a database keeps between backups (digests of its last
//   full and of its last backup, the sequence numbers, the lineage id). The
//   caller stores it with the database (encode()/decode()), saves it only
//   after backupDatabase() returned, and drops it whenever the database's files
//   are replaced (restore, attach): a differential or log backup without it is
//   refused (3035, 4214), never computed against a wrong base.
//
// Capture
//   The image is taken with SQLite's online backup API in steps, while the
//   source connection holds one read transaction: in WAL mode other connections
//   keep reading and writing, and the image is the state committed when the
//   backup began. The destination is the media itself: a small VFS maps the
//   destination file onto the set's stream, digesting every page as it is
//   written, so no temporary copy is made. The same VFS reads the source ahead
//   in large pieces (safe within one read transaction), and a second thread
//   writes the gathered runs while the copy goes on.
//
// Errors
//   Every failure is a backup::Error carrying the server's message number and
//   text; the caller adds 3013 ("... is terminating abnormally."). Nothing
//   existing is changed by a failure: media files are truncated back or left,
//   a full restore's target file is removed.

#include "Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv::backup {

// Message numbers raised here.
enum ErrorNumber : int {
  kIoErrorOnDatabase = 823,    // reading the database or writing a restore target failed
  kCannotOpenDevice = 3201,
  kWriteFailed = 3202,
  kReadFailed = 3203,
  kAborted = 3204,             // cancelled
  kNoCurrentFullForDiff = 3035,
  kNoFilesToRollForward = 3117,
  kMissingFamilies = 3132,
  kDiffBaseMismatch = 3136,
  kSetDamaged = 3189,
  kFamilyCountMismatch = 3231,
  kMediaIncorrectlyFormed = 3241,
  kFileIdNotFound = 3246,
  kCannotAppend = 3266,
  kMediaNotExpired = 4030,
  kMediaNameMismatch = 4031,
  kNoCurrentFullForLog = 4214,
  kLogTooLate = 4305,
  kPrecedingRestoreRecovered = 4306,
  kLogTooEarly = 4326,
  kInconsistentRecoveryPath = 4330,
};

class Error : public std::runtime_error {
public:
  Error(int number, const std::string &text, int severity = 16)
      : std::runtime_error(text), number(number), severity(severity) {}
  int number;
  int severity;
};

// HEADERONLY's BackupType.
enum class SetType : uint8_t { Database = 1, Log = 2, Differential = 5 };

// A media file: where it lives on this machine, and how messages name it
// (the Windows path or the dump device the statement used).
struct MediaPath {
  std::string hostPath;
  std::string shownAs;
};

// One file of the database as FILELISTONLY reports it.
struct DatabaseFile {
  std::string logicalName;
  std::string physicalName; // Windows path, as sysfiles holds it
  char type = 'D';          // 'D' data, 'L' log
  std::string fileGroup;    // empty for a log file (NULL in the result)
  int64_t sizeBytes = 0;
  int64_t maxSizeBytes = -1; // -1: unlimited
};

// LABELONLY.
struct MediaLabel {
  std::string mediaName;
  Bytes mediaSetId; // 16 bytes
  int familyCount = 1;
  int familySequence = 1;
  Bytes mediaFamilyId; // 16 bytes
  int mediaSequence = 1;
  bool labelPresent = true;
  std::string mediaDescription;
  std::string softwareName;
  int softwareVendorId = 0;
  DateTimeValue mediaDate;
};

// Identity of the server and software written into sets and labels.
struct Software {
  std::string name = "Septima Local Server";
  int vendorId = 0x5350;
  int versionMajor = 7, versionMinor = 0, versionBuild = 1063;
};

// HEADERONLY (one row) and FILELISTONLY (files) of one set.
struct BackupSet {
  std::string name, description;
  SetType type = SetType::Database;
  std::optional<DateTimeValue> expirationDate;
  int position = 0;
  int deviceType = 2; // 2 disk file, 102 dump device
  std::string userName, serverName, machineName, databaseName;
  int databaseVersion = 515;
  DateTimeValue databaseCreationDate;
  int64_t backupSize = 0; // bytes on the media, all families
  uint64_t firstLsn = 0, lastLsn = 0, checkpointLsn = 0, databaseBackupLsn = 0;
  DateTimeValue backupStartDate, backupFinishDate;
  int sortOrder = 52, codePage = 1252, unicodeLocaleId = 1033, unicodeComparisonStyle = 196609;
  int compatibilityLevel = 70;
  int softwareVendorId = 0, softwareVersionMajor = 7, softwareVersionMinor = 0, softwareVersionBuild = 1063;
  std::vector<DatabaseFile> files;
  // Ours: the set's own id, the database's lineage, the image's geometry.
  Bytes backupSetId, lineage;
  uint32_t pageSize = 0;
  int64_t databasePages = 0; // the database's pages at the snapshot
  int64_t storedPages = 0;   // pages the set holds
};

// What a database keeps between backups (see the design note).
struct ChainState {
  Bytes lineage;
  uint64_t lastLsn = 0;           // LastLsn of the last backup of any kind
  uint64_t fullCheckpointLsn = 0; // CheckpointLsn of the last full backup (0: none)
  bool logChainBroken = false;    // a log was truncated without a backup
  uint32_t pageSize = 0;
  uint64_t fileDevice = 0, fileInode = 0; // the database file the digests belong to
  std::vector<uint8_t> fullDigests;       // 16 bytes a page, at the last full
  std::vector<uint8_t> lastDigests;       // 16 bytes a page, at the last backup

  bool hasFull() const { return fullCheckpointLsn != 0; }
  // BACKUP LOG WITH TRUNCATE_ONLY / NO_LOG: log backups are refused until the
  // next full or differential backup.
  void breakLogChain() { logChainBroken = true; }
  std::string encode() const;
  static std::optional<ChainState> decode(std::string_view bytes);
};

// Where a restore sequence stands (a database left loading by NORECOVERY).
struct RestoreState {
  Bytes lineage;
  uint64_t fullCheckpointLsn = 0;
  uint64_t lastLsn = 0;
  uint32_t pageSize = 0;
  bool recovered = false; // the last step ran WITH RECOVERY

  std::string encode() const;
  static std::optional<RestoreState> decode(std::string_view bytes);
};

// Progress of long work: step(done, total) in pages after every step,
// cancelled() polled between steps.
struct Progress {
  std::function<void(int64_t done, int64_t total)> step;
  std::function<bool()> cancelled;
};

struct BackupRequest {
  SetType type = SetType::Database;
  std::string sourcePath;        // the database's SQLite file
  std::vector<MediaPath> media;  // one or several families
  // Media options.
  bool init = false;             // INIT: overwrite the sets (the label stays)
  bool skip = false;             // SKIP: no media name or expiry checks
  std::optional<std::string> mediaName;
  std::optional<std::string> mediaDescription; // written when the label is new
  // The set.
  std::string name, description;
  std::optional<DateTimeValue> expirationDate; // EXPIREDATE
  int retainDays = 0;                          // RETAINDAYS (wins when > 0)
  int deviceType = 2;
  std::string databaseName, userName, serverName, machineName;
  int databaseVersion = 515;
  DateTimeValue databaseCreationDate;
  std::vector<DatabaseFile> files;
  Software software;
  ChainState chain; // the database's state before this backup
  // The server's clock (local time); empty: the system clock.
  std::function<DateTimeValue()> clock;
  Progress progress;
  int pagesPerStep = 0; // 0: about 4 MiB a step
  bool durable = true;  // sync the media before the commit
};

struct BackupResult {
  BackupSet set;    // as HEADERONLY will report it
  ChainState chain; // to be kept with the database
};

// Takes a consistent image of the database and appends it to the media (or
// overwrites them with INIT). Throws Error; a failure leaves the media as they
// were.
BackupResult backupDatabase(const BackupRequest &request);

// LABELONLY: the label of the first family given (the others given must be
// of the same media set).
MediaLabel readMediaLabel(const std::vector<MediaPath> &media);
// HEADERONLY: every set, by position. An empty file has no sets.
std::vector<BackupSet> readBackupSets(const std::vector<MediaPath> &media);
// FILELISTONLY WITH FILE = position; 3246 when there is no such set.
BackupSet readBackupSet(const std::vector<MediaPath> &media, int position);

// VERIFYONLY: reads and checks the set at position, or every set; needs every
// family. Returns the sets checked.
std::vector<BackupSet> verifyMedia(const std::vector<MediaPath> &media, std::optional<int> position,
                                   const Progress &progress = {});

// Throws what restoring `set` onto `state` must raise (state: null when no
// restore sequence is open). A full set always starts a new sequence.
void checkRestoreOrder(const BackupSet &set, const RestoreState *state);

struct RestoreRequest {
  std::vector<MediaPath> media;
  int position = 1;
  // A full set is written to a new file here (it must not exist; removed
  // again on failure). A differential or log set is applied in place to the
  // file of the database being restored (no connection may have it open).
  std::string targetPath;
  const RestoreState *state = nullptr;
  Progress progress;
  bool durable = true;
};

struct RestoreResult {
  BackupSet set;
  RestoreState state; // the sequence after this step (recovered = false)
  int64_t pagesWritten = 0;
};

// Restores one set after checking its order and its checksum. The caller
// renames a full restore's file into place, and must remove a stale "-wal" and
// "-shm" beside the final path first (SQLite would replay them).
RestoreResult restoreSet(const RestoreRequest &request);

// One step of a restore sequence.
struct RestoreStep {
  std::vector<MediaPath> media;
  int position = 1;
};
// Restores a full set and the sets after it, in order, into targetPath.
RestoreResult restoreChain(const std::vector<RestoreStep> &steps, const std::string &targetPath,
                           const Progress &progress = {}, bool durable = true);

} // namespace septima::srv::backup
