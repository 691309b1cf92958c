#include "Notifier.h"

#include "AgentStore.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace septima::srv::agent {
namespace {

const std::string &address(const Operator &op, NotifyMethod method) {
  return method == kByEmail ? op.emailAddress : method == kByPager ? op.pagerAddress : op.netsendAddress;
}

// Operator names may hold anything: only letters, digits, '-' and '_' reach a file name.
std::string fileNamePart(const std::string &name) {
  std::string out;
  for (char c : name) {
    if (out.size() >= 64)
      break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out += plain ? c : '_';
  }
  return out;
}

bool writeAtomically(const fs::path &path, const std::string &text) {
  const fs::path tmp = path.string() + ".tmp";
  std::FILE *f = std::fopen(tmp.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) {
    std::error_code ec;
    fs::remove(tmp, ec);
    return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

std::string capitalised(const char *s) {
  std::string out = s;
  if (!out.empty())
    out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

} // namespace

bool onPagerDuty(const Operator &op, Moment at) {
  const int wd = weekdayOf(at);
  if (!(op.pagerDays & (1 << wd)))
    return false;
  const int start = wd == 0 ? op.sundayPagerStartTime : wd == 6 ? op.saturdayPagerStartTime : op.weekdayPagerStartTime;
  const int end = wd == 0 ? op.sundayPagerEndTime : wd == 6 ? op.saturdayPagerEndTime : op.weekdayPagerEndTime;
  const int t = hmsOf(at);
  return start <= end ? (t >= start && t <= end) : (t >= start || t <= end);
}

const char *methodName(NotifyMethod method) {
  return method == kByEmail ? "e-mail" : method == kByPager ? "pager" : "net send";
}

Notifier::Notifier(std::string spoolFolder, AgentLog &log, AgentStore &store, const Clock &clock)
    : folder_(std::move(spoolFolder)), log_(log), store_(store), clock_(clock) {}

NotifyResult Notifier::notify(const Operator &op, NotifyMethod method, const std::string &subject,
                              const std::string &body) {
  const std::string who = "operator '" + op.name + "'";
  if (!op.enabled) {
    log_.write(LogType::Info, "NOTIFY", "No " + std::string(methodName(method)) + " to " + who + ": it is disabled.");
    return NotifyResult::Disabled;
  }
  const std::string &to = address(op, method);
  if (to.empty()) {
    log_.write(LogType::Warning, "NOTIFY", "No " + std::string(methodName(method)) + " to " + who + ": it has no " +
                                               methodName(method) + " address.");
    return NotifyResult::NoAddress;
  }
  const Moment now = clock_.now();
  if (method == kByPager && !onPagerDuty(op, now)) {
    log_.write(LogType::Info, "NOTIFY", "No page to " + who + ": it is not on pager duty.");
    return NotifyResult::OffDuty;
  }

  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%08d-%06d-%06d", ymdOf(now), hmsOf(now), ++sequence_ % 1000000);
  const char *kind = method == kByEmail ? "email" : method == kByPager ? "pager" : "netsend";
  const fs::path file = fs::path(folder_) / (std::string(stamp) + "-" + kind + "-" + fileNamePart(op.name) + ".txt");
  const std::string text = "Method: " + std::string(methodName(method)) + "\nOperator: " + op.name + "\nTo: " + to +
                           "\nDate: " + stampText(now) + "\nSubject: " + subject + "\n\n" + body + "\n";
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (!writeAtomically(file, text)) {
    log_.write(LogType::Error, "NOTIFY",
               "The " + std::string(methodName(method)) + " to " + who + " could not be written to " + file.string() +
                   ".");
    return NotifyResult::Failed;
  }
  log_.write(LogType::Info, "NOTIFY",
             capitalised(methodName(method)) + " to " + who + " (" + to + "): " + subject + " [" +
                 file.filename().string() + "]");
  log_.guard("NOTIFY", "The notification of " + who + " could not be recorded",
             [&] { store_.recordOperatorNotified(op.id, method, ymdOf(now), hmsOf(now)); });
  return NotifyResult::Sent;
}

} // namespace septima::srv::agent
