#include "WindowHost.h"

#include "CommandTable.h"
#include "gServer.h"

namespace host {

namespace {

// Before the main window and in tests without one: nothing is on screen to
// read again.
Host &standIn() {
  static Host host;
  return host;
}

Host *installed = nullptr;

} // namespace

Host::~Host() = default;

bool Host::open(int kind, int command, const QString &dbName, const QStringList &args, QWidget *parent) {
  const CommandCall call{*this, parent ? parent : mainWindow(), kind, command, dbName, args};
  return CommandTable::get().run(call);
}

void Host::objectsChanged(const QString &, Objects, const QString &) {}

void Host::status(const QString &) {}

QWidget *Host::mainWindow() const { return nullptr; }

QString Host::selectedDatabase() const { return QString(); }

std::shared_ptr<SQLDMO::SQLServer> Host::server() const { return mainMod::gSQLServer; }

void Host::setReattachNeeded(bool needed) { reattachNeeded_ = needed; }

bool Host::reattachIfNeeded() {
  const bool needed = reattachNeeded_;
  reattachNeeded_ = false;
  return needed;
}

Host *current() { return installed ? installed : &standIn(); }

Host *setCurrent(Host *h) {
  Host *before = installed;
  installed = h;
  return before;
}

} // namespace host
