#pragma once
// The run of the script window: the chosen objects with what they depend
// on, scripted pass by pass through the management library on a worker, and
// written whole. Nothing reaches a file until every piece of text is there;
// then each file is replaced atomically, and a failure takes back the files
// this run wrote.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace transfer {

// One object as the window lists it: icon type (110 table, 111 view,
// 112 procedure, 113 default, 114 rule, 115 data type), name, owner.
struct ScriptObject {
  qint32 type = 0;
  QString name, owner;
};

enum class ScriptFormat { Oem = 0, Ansi = 1, Unicode = 2 };

struct ScriptOptions {
  QString database;
  QList<ScriptObject> objects;
  bool allObjects = false;
  // Formatting.
  bool createDatabase = true, drops = true, dependencies = false, headers = false, use = false;
  // Options.
  bool usersAndRoles = false, logins = false, permissions = false, indexes = false, fullText = false,
       triggers = false, keys = false;
  ScriptFormat format = ScriptFormat::Ansi;
  bool perObject = false;
  bool preview = false;
  // The file (one file) or the folder (one file per object).
  QString target;
  QString terminator = QStringLiteral("GO");
  // The owner in the name of the database part of a per-object run.
  QString partOwner = QStringLiteral("dbo");
};

struct ScriptOutcome {
  bool cancelled = false;
  qint32 errorNumber = 0;
  QString errorDescription;
  QString previewText;
  // The files written, in order.
  QStringList files;
  // Views whose refresh failed: the run went on.
  QString warnings;
  // Catalog queries the run sent.
  int catalogQueries = 0;
};

// What the body reports: percent and caption; and whether to stop.
struct ScriptProgress {
  std::function<void(int percent, const QString &caption)> step;
  std::function<bool()> cancelled;
};

// The whole run on the calling thread (a worker), through gSQLServer.
ScriptOutcome RunScript(const ScriptOptions &options, const ScriptProgress &progress);

// Text encoders of the three formats: IBM850, Windows-1252 and UTF-16LE
// without a byte-order mark; characters a code page lacks become "?".
QByteArray EncodeScriptText(const QString &text, ScriptFormat format);
// A name part of a file: the characters a file name cannot hold become "_".
QString ScriptFileNamePart(const QString &part);

} // namespace transfer
