#pragma once
// The text of a view, procedure or trigger made WITH ENCRYPTION is kept in
// syscomments sealed with the server's own key (AES-256-GCM), so that no
// query reads it back while the server still runs the object. The key is
// made at first need and kept in the data folder (module-text.key, readable
// by its owner only): it is in no database and no backup, so a backup
// restored on another server keeps its encrypted objects but cannot run them.

#include <mutex>
#include <optional>
#include <string>

namespace septima::srv {

class ModuleKey {
public:
  // An empty folder keeps the key in memory for this process only.
  explicit ModuleKey(std::string dataDir) : dir_(std::move(dataDir)) {}

  // The text sealed: base64 of nonce, ciphertext and tag. Throws
  // std::runtime_error when no key can be had.
  std::string seal(const std::string &text);
  // The text again; nullopt when it was not sealed with this server's key
  // (or the key cannot be read).
  std::optional<std::string> open(const std::string &sealed);

private:
  bool haveKey(bool create);

  std::mutex mu_;
  std::string dir_;
  std::string key_; // 32 bytes once known
};

} // namespace septima::srv
