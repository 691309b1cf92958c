// A database's backup chain and restore state, kept in small files beside
// its primary file. Each is written whole to a new file and renamed into
// place. The chain also records the database it was made for (its id and
// creation date), so that a database made anew at the same path never takes
// over the chain of one dropped before it.

#include "BackupStatements.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace septima::srv::backupstate {

namespace {

namespace fs = std::filesystem;

std::string chainPath(const std::string &hostPath) { return hostPath + ".backupchain"; }
std::string restorePath(const std::string &hostPath) { return hostPath + ".restorestate"; }

std::optional<std::string> readWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeWhole(const std::string &path, const std::string &bytes) {
  const std::string tmp = path + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot write " + path);
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) throw std::runtime_error("cannot write " + path + ": " + ec.message());
}

} // namespace

std::optional<backup::ChainState> loadChain(const std::string &hostPath, const std::string &owner) {
  auto bytes = readWhole(chainPath(hostPath));
  if (!bytes) return std::nullopt;
  const auto nl = bytes->find('\n');
  if (nl == std::string::npos || bytes->compare(0, nl, owner) != 0) return std::nullopt;
  return backup::ChainState::decode(std::string_view(*bytes).substr(nl + 1));
}

void saveChain(const std::string &hostPath, const std::string &owner, const backup::ChainState &chain) {
  writeWhole(chainPath(hostPath), owner + "\n" + chain.encode());
}

std::optional<backup::RestoreState> loadRestore(const std::string &hostPath) {
  auto bytes = readWhole(restorePath(hostPath));
  if (!bytes) return std::nullopt;
  return backup::RestoreState::decode(*bytes);
}

void saveRestore(const std::string &hostPath, const backup::RestoreState &state) {
  writeWhole(restorePath(hostPath), state.encode());
}

void forget(const std::string &hostPath) {
  std::error_code ec;
  fs::remove(chainPath(hostPath), ec);
  fs::remove(restorePath(hostPath), ec);
}

} // namespace septima::srv::backupstate
