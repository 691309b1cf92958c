// The state a database keeps between backups, the state of a restore
// sequence, and the rules that decide which set may follow which.

#include "Backup.h"

#include "Codec.h"
#include "Media.h"

namespace septima::srv::backup {

namespace {

constexpr uint32_t kChainMagic = 0x4e484353;   // "SCHN"
constexpr uint32_t kRestoreMagic = 0x53455253; // "SRES"

std::string lsnText(uint64_t lsn) { return std::to_string(lsn); }

const char *typeWord(SetType t) { return t == SetType::Log ? "log" : "differential"; }

} // namespace

std::string ChainState::encode() const {
  codec::Writer w;
  w.u32(kChainMagic);
  w.blob(std::vector<uint8_t>(lineage.begin(), lineage.end()));
  w.u64(lastLsn);
  w.u64(fullCheckpointLsn);
  w.u8(logChainBroken ? 1 : 0);
  w.u32(pageSize);
  w.u64(fileDevice);
  w.u64(fileInode);
  w.blob(fullDigests);
  // The last backup is often the full one: its digests are not written twice.
  const bool same = lastDigests == fullDigests;
  w.u8(same ? 1 : 0);
  if (!same) w.blob(lastDigests);
  return std::move(w.data());
}

std::optional<ChainState> ChainState::decode(std::string_view bytes) {
  try {
    codec::Reader r(bytes);
    if (r.u32() != kChainMagic) return std::nullopt;
    ChainState c;
    auto lineage = r.blob();
    c.lineage.assign(lineage.begin(), lineage.end());
    c.lastLsn = r.u64();
    c.fullCheckpointLsn = r.u64();
    c.logChainBroken = r.u8() != 0;
    c.pageSize = r.u32();
    c.fileDevice = r.u64();
    c.fileInode = r.u64();
    c.fullDigests = r.blob();
    c.lastDigests = r.u8() ? c.fullDigests : r.blob();
    if (!r.atEnd() || c.fullDigests.size() % 16 || c.lastDigests.size() % 16) return std::nullopt;
    return c;
  } catch (const codec::Short &) {
    return std::nullopt;
  }
}

std::string RestoreState::encode() const {
  codec::Writer w;
  w.u32(kRestoreMagic);
  w.blob(std::vector<uint8_t>(lineage.begin(), lineage.end()));
  w.u64(fullCheckpointLsn);
  w.u64(lastLsn);
  w.u32(pageSize);
  w.u8(recovered ? 1 : 0);
  return std::move(w.data());
}

std::optional<RestoreState> RestoreState::decode(std::string_view bytes) {
  try {
    codec::Reader r(bytes);
    if (r.u32() != kRestoreMagic) return std::nullopt;
    RestoreState s;
    auto lineage = r.blob();
    s.lineage.assign(lineage.begin(), lineage.end());
    s.fullCheckpointLsn = r.u64();
    s.lastLsn = r.u64();
    s.pageSize = r.u32();
    s.recovered = r.u8() != 0;
    if (!r.atEnd()) return std::nullopt;
    return s;
  } catch (const codec::Short &) {
    return std::nullopt;
  }
}

void checkRestoreOrder(const BackupSet &set, const RestoreState *state) {
  if (set.type == SetType::Database) return;
  if (!state)
    media::fail(kNoFilesToRollForward, std::string("The ") + typeWord(set.type) +
                                           " backup cannot be restored because no database restore is in progress "
                                           "to roll forward.");
  if (state->recovered)
    media::fail(kPrecedingRestoreRecovered,
                "The preceding restore ran WITH RECOVERY. Restart the restore sequence, specifying WITH NORECOVERY "
                "for all but the final step.");
  if (set.lineage != state->lineage || set.pageSize != state->pageSize)
    media::fail(kInconsistentRecoveryPath, "This backup set cannot be applied because it belongs to another "
                                           "recovery path than the database being restored.");
  if (set.type == SetType::Differential) {
    // Its pages are exact only against its base full backup.
    if (set.databaseBackupLsn != state->fullCheckpointLsn || state->lastLsn != state->fullCheckpointLsn)
      media::fail(kDiffBaseMismatch, "This differential backup cannot be restored because the database has not "
                                     "been restored to its base full backup (LSN " +
                                         lsnText(set.databaseBackupLsn) + ").");
    return;
  }
  if (set.firstLsn == state->lastLsn) return;
  if (set.firstLsn > state->lastLsn)
    media::fail(kLogTooLate, "The log in this backup set begins at LSN " + lsnText(set.firstLsn) +
                                 ", which is too late to apply to the database. An earlier log backup that "
                                 "begins at LSN " +
                                 lsnText(state->lastLsn) + " can be restored.");
  if (set.lastLsn <= state->lastLsn)
    media::fail(kLogTooEarly, "The log in this backup set ends at LSN " + lsnText(set.lastLsn) +
                                  ", which is too early to apply to the database. A more recent log backup that "
                                  "begins at LSN " +
                                  lsnText(state->lastLsn) + " can be restored.");
  media::fail(kInconsistentRecoveryPath, "This log backup begins at LSN " + lsnText(set.firstLsn) +
                                             ", not at the database's LSN " + lsnText(state->lastLsn) +
                                             ": it belongs to another recovery path.");
}

} // namespace septima::srv::backup
