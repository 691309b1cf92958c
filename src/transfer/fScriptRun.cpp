/*
 * Turns a choice of database objects into SQL script text and, unless a preview is asked for in a
 * one-file run, writes it to disk. RunScript hands the options to a ScriptPassRunner, which sorts
 * the objects into six lists by kind, adds what they depend on, and then scripts pass by pass.
 * Each pass appends text to an in-memory map of paths, so the disk is touched in the last step,
 * write(), where the text is encoded. A stop travels as an exception from check() to run(), which
 * turns it and server errors into fields of the outcome. Progress relies on total_ matching the
 * number of advance() calls.
 */
#include "fScriptRun.h"

#include "DmoCatalogLoader.h"
#include "DmoDatabase.h"
#include "DmoError.h"
#include "DmoQueryResults.h"
#include "DmoSchemaObjects.h"
#include "DmoSecurity.h"
#include "SQLServer.h"
#include "SqlQuote.h"
#include "cRegenO.h"
#include "gServer.h"
#include "mainMod.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

namespace transfer {

namespace {

// Indexed by byte value minus 0x80, as scriptEncodeTable is told with first = 0x80 and count =
// 128. The position of an entry is therefore its meaning: the first one, 0x00C7, is written as
// byte 0x80.
constexpr char16_t kScriptOem850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// 0x80 to 0x9F of Windows-1252 (0 where the code page has no character);
// 0xA0 to 0xFF are Latin-1.
constexpr char16_t kScriptAnsi1252[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Turns the table round into a map from character to byte, then looks up each UTF-16 unit outside
// the ranges copied as they are. With kScriptAnsi1252, 0x20AC stands at index 0 and comes out as
// byte 0x80. A character outside the BMP is two units, neither of them in the tables, so it
// becomes two question marks.
QByteArray scriptEncodeTable(const QString &text, const char16_t *table, int first, int count) {
  QHash<char16_t, char> reverse;
  for (int i = 0; i < count; ++i)
    if (table[i] != 0)
      reverse.insert(table[i], char(first + i));
  QByteArray out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // A table of 32 entries starting at 0x80 covers 0x80 to 0x9F alone, and this test recognises
    // it by that shape. Units 0xA0 to 0xFF then pass as the byte of the same value. The 128-entry
    // table must not take this path, since it places those characters elsewhere.
    if (u < 0x80 || (first == 0x80 && count == 32 && u >= 0xA0 && u <= 0xFF)) {
      out.append(char(u));
      continue;
    }
    const auto it = reverse.constFind(u);
    out.append(it == reverse.constEnd() ? '?' : it.value());
  }
  return out;
}

// Where the text of a run goes until it is written: files in the order
// they were first named.
struct ScriptOutFiles {
  // The hash has no order of its own, so this list decides the order in which write() creates the
  // files.
  QStringList order;
  QHash<QString, QString> text;  // by path
  // Creates the entry on first use and ends every piece with a line break. A piece that already
  // ends in one is therefore followed by a blank line, and an empty piece still names the file and
  // adds a line.
  void append(const QString &path, const QString &piece) {
    auto it = text.find(path);
    if (it == text.end()) {
      order << path;
      it = text.insert(path, QString());
    }
    it.value() += piece;
    it.value() += QStringLiteral("\r\n");
  }
};

class ScriptPassRunner {
public:
  // Options and progress are kept as references, so both must outlive the runner.
  ScriptPassRunner(const ScriptOptions &o, const ScriptProgress &p) : o_(o), p_(p) {}
  ScriptOutcome run();

private:
  using KindList = QList<ScriptObject>;
  // Thrown by check() and write() when the caller asks to stop. It is unrelated to SQLDMO::Error,
  // so the handlers for server errors let it through to run().
  struct Stopped {};

  // The cancelled callback may be left unset, in which case a run cannot be stopped. The step
  // callback is called without such a test and must be set.
  void check() const {
    if (p_.cancelled && p_.cancelled())
      throw Stopped{};
  }
  void caption(const QString &what) {
    caption_ = mainMod::GetText(447).replace(QLatin1String("1%"), what);
    p_.step(percent(), caption_);
  }
  // Stays at 0 until the first advance(), so the login and user passes, which are not counted,
  // show no movement. With 3 of 14 steps done it gives 300 / 14 = 21. A count that ran past the
  // total would show 99 rather than more than 100.
  int percent() const {
    if (total_ == 0 || done_ == 0)
      return 0;
    const qint64 v = qint64(done_) * 100 / total_;
    return v > 100 ? 99 : int(v);
  }
  // Marks the start of one counted object: it looks for a stop first, so a cancelled run does not
  // begin another. A loop that calls this needs its share in total_, which run() adds up
  // beforehand.
  void advance() {
    check();
    ++done_;
    p_.step(percent(), caption_);
  }
  // Gives the list, and so the place in the pass order, of an icon type: rules and defaults come
  // first because data types may be bound to them, and data types come before the tables that may
  // use them. Other types give -1 and are left out.
  static int listOf(qint32 type) {
    switch (type) {
    case 114: return 0;
    case 113: return 1;
    case 115: return 2;
    case 110: return 3;
    case 111: return 4;
    case 112: return 5;
    default: return -1;
    }
  }
  static QString key(const ScriptObject &s) { return (s.owner + QLatin1Char('.') + s.name).toLower(); }
  // Returns true only when the object is new to its list. addDependencies() goes deeper on true
  // alone, so two objects that depend on each other cannot make it recurse forever. Names
  // differing only in case count as one object.
  bool addToList(const ScriptObject &s) {
    const int l = listOf(s.type);
    if (l < 0 || keys_[l].contains(key(s)))
      return false;
    keys_[l].insert(key(s));
    lists_[l].append(s);
    return true;
  }
  void addDependencies(const ScriptObject &s);
  QList<ScriptObject> dependencies(const ScriptObject &s);

  // Per-object file of one pass; distinct for every object even when the
  // names' file forms collide.
  QString objectFile(const QString &prefix, const ScriptObject &s);
  QString folderFile(const QString &name);
  void append(const QString &path, const QString &text) { out_.append(path, text); }
  // Writes the USE statement and the terminator on lines of their own, and the break added by
  // append() leaves a blank line after them. In a one-file run it is called for each object too,
  // so the statement is repeated in the joined text. Without the option it does nothing, not even
  // name the file.
  void useHeader(const QString &path) {
    if (o_.use)
      append(path, QStringLiteral("USE ") + tds::quoteName(o_.database).text() + QStringLiteral("\r\n") + o_.terminator +
                       QStringLiteral("\r\n"));
  }
  // In a per-object run the prefix separates the passes, so one table gets a file for its
  // definition and others for triggers, indexes and so on. In a one-file run every object goes to
  // the same part, in pass order.
  QString destination(const QString &prefix, const ScriptObject &s) {
    return o_.perObject ? objectFile(prefix, s) : objectsPart_;
  }
  std::shared_ptr<SQLDMO::Table> table(const ScriptObject &s) { return db_->Tables().Item(s.name, s.owner); }
  void tablePass(int caption, const QString &prefix, const std::function<QString(const SQLDMO::Table &)> &script);
  void write(ScriptOutcome &outcome);

  const ScriptOptions &o_;
  const ScriptProgress &p_;
  // Indexed by listOf(); the sets beside them hold the lower-case keys of what each list contains,
  // and addToList() keeps the two in step.
  KindList lists_[6];
  QSet<QString> keys_[6];
  int total_ = 0, done_ = 0;
  QString caption_;
  std::shared_ptr<SQLDMO::Database> db_;
  ScriptOutFiles out_;
  QString loginsPart_, databasePart_, objectsPart_;
  QHash<QString, QString> objectFiles_;  // pass and object key -> path
  QSet<QString> takenFiles_;             // lower-case paths
};

// Reserves the file names that do not belong to a single object. run() calls it before the passes
// start, so objectFile() later steers clear of these names.
QString ScriptPassRunner::folderFile(const QString &name) {
  QString path = QDir(o_.target).filePath(name);
  takenFiles_.insert(path.toLower());
  return path;
}

// The first request for a prefix and object picks a path, and later ones get the same path back,
// so several pieces reach one file. For example, tables "a:b" and "a*b" of dbo both have the stem
// "tbl_dbo_a_b"; the second becomes "tbl_dbo_a_b~2.sql". Paths are compared in lower case, as
// Windows file names ignore case. Files already on disk are not looked at here; write() deals with
// those.
QString ScriptPassRunner::objectFile(const QString &prefix, const ScriptObject &s) {
  const QString k = prefix + QLatin1Char('|') + key(s);
  const auto found = objectFiles_.constFind(k);
  if (found != objectFiles_.constEnd())
    return found.value();
  const QString stem = prefix + ScriptFileNamePart(s.owner) + QLatin1Char('_') + ScriptFileNamePart(s.name);
  QString path = QDir(o_.target).filePath(stem + QStringLiteral(".sql"));
  for (int n = 2; takenFiles_.contains(path.toLower()); ++n)
    path = QDir(o_.target).filePath(stem + QStringLiteral("~%1.sql").arg(n));
  takenFiles_.insert(path.toLower());
  objectFiles_.insert(k, path);
  return path;
}

// Finds what one object needs directly; addDependencies() follows the chain further. Tables, views
// and procedures ask the server, a data type names its bound rule and default itself, and rules
// and defaults yield nothing because r stays null.
QList<ScriptObject> ScriptPassRunner::dependencies(const ScriptObject &s) {
  QList<ScriptObject> found;
  try {
    SQLDMO::QueryResultsPtr r;
    if (s.type == 110)
      r = db_->Tables().Item(s.name, s.owner)->EnumDependencies(0);
    else if (s.type == 111)
      r = db_->Views().Item(s.name, s.owner)->EnumDependencies(0);
    else if (s.type == 112)
      r = db_->StoredProcedures().Item(s.name, s.owner)->EnumDependencies(0);
    else if (s.type == 115) {
      auto u = db_->UserDefinedDatatypes().Item(s.name, s.owner);
      if (!u->Rule().isEmpty())
        found.append(ScriptObject{114, u->Rule(), u->RuleOwner()});
      if (!u->Default().isEmpty())
        found.append(ScriptObject{113, u->Default(), u->DefaultOwner()});
      return found;
    }
    if (!r)
      return found;
    // Result sets, rows and columns are counted from 1. Column 1 is the kind, column 2 the name
    // and column 3 the owner.
    for (int set = 1; set <= r->ResultSets(); ++set) {
      r->SetCurrentResultSet(set);
      for (int row = 1; row <= r->Rows(); ++row) {
        qint32 type = 0;
        // Translates the kind codes of the server into the icon types used by ScriptObject. The
        // continue in the default case belongs to the row loop, so a row of another kind is passed
        // over.
        switch (r->GetColumnLong(row, 1)) {
        case 1: type = 115; break;
        case 4: type = 111; break;
        case 8: type = 110; break;
        case 16: type = 112; break;
        case 64: type = 113; break;
        case 128: type = 114; break;
        default: continue;
        }
        found.append(ScriptObject{type, r->GetColumnString(row, 2), r->GetColumnString(row, 3)});
      }
    }
  } catch (const SQLDMO::Error &) {
    // What was found so far stands.
  }
  return found;
}

// Walks depth first and adds each object to the list of its own kind, which may differ from the
// kind of the object that led to it.
void ScriptPassRunner::addDependencies(const ScriptObject &s) {
  for (const ScriptObject &d : dependencies(s))
    if (addToList(d))
      addDependencies(d);
}

// One counted pass over all the tables, in which the script callback decides what part of a table
// is produced. run() must count such a pass in tablePasses.
void ScriptPassRunner::tablePass(int captionId, const QString &prefix,
                             const std::function<QString(const SQLDMO::Table &)> &script) {
  caption(mainMod::GetText(captionId));
  for (const ScriptObject &s : lists_[3]) {
    advance();
    const QString dest = destination(prefix, s);
    useHeader(dest);
    append(dest, script(*table(s)));
  }
}

// Lists first, then the total, then the passes, and the files last; the later steps rely on the
// lists being complete. Server errors and stops end in the outcome rather than leaving this
// method. It needs gSQLServer to be connected.
ScriptOutcome ScriptPassRunner::run() {
  ScriptOutcome outcome;
  SQLDMO::SQLServer *server = mainMod::gSQLServer.get();
  SQLDMO::ScriptRun scriptRun(*server);
  const int queriesBefore = scriptRun.queries();
  try {
    if (o_.perObject) {
      // Tested before the first catalog query, so an unusable folder is reported at once and not
      // after all the scripting.
      const QFileInfo folder(o_.target);
      if (!folder.isDir() || !folder.isWritable())
        throw SQLDMO::Error(SQLDMO::kErrInvalidArgument,
                            QStringLiteral("The folder %1 cannot be written to.").arg(QDir::toNativeSeparators(o_.target)));
    }
    // The parts of a one-file run are joined at the end; their names only
    // keep them apart here.
    const QString base = QStringLiteral("Logins_4_") + ScriptFileNamePart(o_.database) + QStringLiteral(".sql");
    loginsPart_ = o_.perObject ? folderFile(base) : QStringLiteral(":logins");
    if (o_.perObject)
      databasePart_ = folderFile(
          o_.createDatabase ? ScriptFileNamePart(o_.partOwner) + QLatin1Char('_') + ScriptFileNamePart(o_.database) +
                                  QStringLiteral(".sql")
                            : QStringLiteral("Users_4_") + ScriptFileNamePart(o_.database) + QStringLiteral(".sql"));
    else
      databasePart_ = QStringLiteral(":database");
    objectsPart_ = QStringLiteral(":objects");
    const QString rolePermFile = o_.perObject ? folderFile(QStringLiteral("rolePerm.sql")) : objectsPart_;

    caption_ = mainMod::GetText(443);
    p_.step(0, caption_);
    db_ = server->Databases().Item(o_.database);
    // The outer loop goes over the kinds and the inner one over the whole choice, so chosen
    // objects are taken in pass order whatever their order in the window. The percentage therefore
    // runs from the start once for each kind.
    for (int l = 0; l < 6; ++l) {
      for (int i = 0; i < o_.objects.size(); ++i) {
        const ScriptObject &s = o_.objects[i];
        if (listOf(s.type) != l)
          continue;
        check();
        p_.step(int(qint64(i + 1) * 100 / o_.objects.size()), caption_);
        addToList(s);
        if (o_.dependencies && !o_.allObjects)
          addDependencies(s);
      }
    }
    // Dependencies found by the walk may be of a kind already walked: their
    // lists keep them anyway, in the order of the passes.
    QList<std::shared_ptr<SQLDMO::DatabaseRole>> roles;
    // Fixed roles exist in every database and need no script. The others are gathered now because
    // their number is part of the total.
    if (o_.usersAndRoles)
      for (const auto &r : db_->DatabaseRoles())
        if (!r->IsFixedRole())
          roles << r;
    for (const auto &l : lists_)
      total_ += int(l.size());
    // The keys option counts twice because it runs two table passes, constr_ and fk_. For 3 tables
    // and 2 views with indexes and keys, the total is 5 + 3 * 3 = 14, and permissions would add
    // another 3 + 2. A new pass that calls advance() has to be added here as well.
    const int tablePasses = int(o_.fullText) + int(o_.triggers) + int(o_.indexes) + (o_.keys ? 2 : 0);
    total_ += int(lists_[3].size()) * tablePasses;
    if (o_.permissions)
      total_ += int(lists_[3].size() + lists_[4].size() + lists_[5].size());
    total_ += int(roles.size());

    caption_ = mainMod::GetText(444);
    p_.step(0, caption_);
    // A preview passes 0 whatever format is chosen. The bytes of a file are not decided here but
    // in EncodeScriptText().
    const qint64 f = o_.preview ? 0 : o_.format == ScriptFormat::Unicode ? 4 : o_.format == ScriptFormat::Ansi ? 2 : 0;
    const bool joined = !o_.perObject;

    if (o_.logins) {
      caption(QStringLiteral("Logins"));
      for (const auto &login : server->Logins()) {
        check();
        append(loginsPart_, login->Script(0x104, QString(), f | 0x100000));
      }
    }
    qint64 b1 = joined ? 0x40104 : 0x40004;
    if (o_.permissions)
      b1 |= 0x22;
    if (o_.headers)
      b1 |= 0x20000;
    // The USE line has to follow the database script, since the database must exist before it can
    // be selected. The user pass below writes its own USE line only when this branch did not run.
    if (o_.createDatabase) {
      caption(mainMod::GetText(752));
      append(databasePart_, db_->Script(b1 | 0x100, QString(), f | (o_.fullText ? 0x200000 : 0)));
      useHeader(databasePart_);
    }
    if (o_.usersAndRoles) {
      caption(mainMod::GetText(61));
      if (!o_.createDatabase)
        useHeader(databasePart_);
      // Users come before roles because the sp_addrolemember lines below name them as members.
      for (const auto &u : db_->Users()) {
        check();
        append(databasePart_, u->Script(b1 | 0x100, QString(), f));
      }
      for (const auto &r : roles) {
        check();
        append(databasePart_, r->Script(b1 | 0x100, QString(), f));
        QString members;
        for (const QString &m : r->Members())
          members += QStringLiteral("exec sp_addrolemember ") + tds::quoteLiteral(r->Name()).text() + QStringLiteral(", ") +
                     tds::quoteLiteral(m.trimmed()).text() + QStringLiteral("\r\n");
        if (!members.isEmpty())
          append(databasePart_, members + o_.terminator);
      }
    }

    // Unlike b1, these flags take up the drop option and leave permissions out; object permissions
    // have a pass of their own further down.
    qint64 b2 = (joined ? 0x40104 : 0x40004) | 0x200;
    if (o_.drops)
      b2 |= 0x1;
    if (o_.headers)
      b2 |= 0x20000;
    // Both arrays are indexed by the list number from listOf(), so a change of order there has to
    // be made here too.
    static const char *const prefixes[6] = {"rule_", "def_", "udt_", "tbl_", "view_", "sp_"};
    static const int captions[6] = {278, 517, 1976, 1972, 1973, 1974};
    for (int l = 0; l < 6; ++l) {
      caption(mainMod::GetText(captions[l]));
      if (l == 4 && !lists_[4].isEmpty()) {
        // Views read again what they select from, all in one batch.
        tds::Sql refresh;
        for (const ScriptObject &s : lists_[4])
          refresh += cRegenO::RefreshViewSql(s.owner + QLatin1Char('.') + s.name) + "\n"_sql;
        // A failed refresh becomes a warning and the views are scripted all the same. A stop that
        // breaks this batch also lands in the handler; the advance() for the first view then ends
        // the run.
        try {
          db_->ExecuteImmediate(refresh);
        } catch (const SQLDMO::Error &e) {
          outcome.warnings += e.Description() + QLatin1Char('\n');
        }
      }
      for (const ScriptObject &s : lists_[l]) {
        advance();
        const QString dest = destination(QLatin1String(prefixes[l]), s);
        useHeader(dest);
        QString text;
        switch (l) {
        case 0: text = db_->Rules().Item(s.name, s.owner)->Script(b2 | 0x100, QString(), f); break;
        case 1: text = db_->Defaults().Item(s.name, s.owner)->Script(b2 | 0x100, QString(), f); break;
        case 2: text = db_->UserDefinedDatatypes().Item(s.name, s.owner)->Script(b2 | 0x100, QString(), f); break;
        case 3: text = table(s)->Script(b2 | 0x100, QString(), QString(), f); break;
        case 4: text = db_->Views().Item(s.name, s.owner)->Script(b2 | 0x100, QString(), f); break;
        default: text = db_->StoredProcedures().Item(s.name, s.owner)->Script(b2 | 0x100, QString(), f); break;
        }
        append(dest, text);
      }
    }
    if (o_.fullText) {
      // The server has no full-text service: the pass only counts.
      caption(QStringLiteral("FullText"));
      // The pass is part of total_, so its steps are taken although no text comes of them;
      // otherwise the percentage would fall short at the end.
      for (int i = 0; i < lists_[3].size(); ++i)
        advance();
    }
    if (o_.triggers)
      tablePass(240, QStringLiteral("trig_"),
                [f](const SQLDMO::Table &t) { return t.Script(0x80040110LL, QString(), QString(), f); });
    if (o_.indexes)
      tablePass(280, QStringLiteral("idx_"),
                [f](const SQLDMO::Table &t) { return t.Script(0x14052108LL, QString(), QString(), f); });
    if (o_.keys) {
      // The fk_ pass is the last over the tables, after every table has been scripted, because a
      // foreign key can only be created once the table it refers to exists.
      tablePass(283, QStringLiteral("constr_"),
                [f](const SQLDMO::Table &t) { return t.Script(0x23000100LL, QString(), QString(), f | 0x280000); });
      tablePass(282, QStringLiteral("fk_"),
                [f](const SQLDMO::Table &t) { return t.Script(0x08000100LL, QString(), QString(), f); });
    }
    if (o_.permissions) {
      caption(mainMod::GetText(500));
      for (int l : {3, 4, 5}) {
        for (const ScriptObject &s : lists_[l]) {
          advance();
          const QString dest = destination(QStringLiteral("userPerm_"), s);
          QString text;
          if (l == 3)
            text = table(s)->Script(0x102, QString(), QString(), f);
          else if (l == 4)
            text = db_->Views().Item(s.name, s.owner)->Script(0x102, QString(), f);
          else
            text = db_->StoredProcedures().Item(s.name, s.owner)->Script(0x102, QString(), f);
          useHeader(dest);
          append(dest, text);
        }
      }
    }
    if (o_.usersAndRoles && !roles.isEmpty()) {
      caption(mainMod::GetText(500));
      useHeader(rolePermFile);
      // Read once for all roles and filtered in memory below, rather than asked of the server role
      // by role.
      const SQLDMO::PermissionList all = db_->ListObjectPermissions(63);
      for (const auto &r : roles) {
        advance();
        QString lines;
        for (const SQLDMO::Permission &p : all) {
          // Role names are matched without regard to case. Entries that carry column names are
          // left out, because the line built below can express a permission on the whole object
          // only.
          if (p.Grantee.compare(r->Name(), Qt::CaseInsensitive) != 0 || !p.PrivilegeColumns.isEmpty())
            continue;
          lines += (p.Granted ? QStringLiteral("GRANT ") : QStringLiteral("DENY ")) + p.PrivilegeTypeName +
                   QStringLiteral(" ON ") + tds::quoteName(p.ObjectOwner).text() + QLatin1Char('.') +
                   tds::quoteName(p.ObjectName).text() + QStringLiteral(" TO ") + tds::quoteName(r->Name()).text() +
                   QStringLiteral("\r\n");
        }
        // The last line break is cut off because append() adds one.
        if (!lines.isEmpty())
          out_.append(rolePermFile, lines.chopped(2));
      }
    }
    // The last look for a stop before the disk is touched.
    check();
    write(outcome);
  } catch (const Stopped &) {
    outcome.cancelled = true;
  } catch (const SQLDMO::Error &e) {
    // A stop reaches the batch in progress too: that is no failure.
    if (e.Number() == SQLDMO::kErrCancelled || (p_.cancelled && p_.cancelled())) {
      outcome.cancelled = true;
    } else {
      outcome.errorNumber = e.Number();
      outcome.errorDescription = e.Description();
    }
  }
  // Reached after success, a stop and an error alike, so the count is filled in each time.
  outcome.catalogQueries = scriptRun.queries() - queriesBefore;
  return outcome;
}

// Puts the collected text on disk, or into the outcome for the preview of a one-file run. Parts
// that no pass has named read as empty text from the hash.
void ScriptPassRunner::write(ScriptOutcome &outcome) {
  if (!o_.perObject) {
    QString all;
    for (const QString &part : {loginsPart_, databasePart_, objectsPart_})
      all += out_.text.value(part);
    if (o_.preview) {
      outcome.previewText = all;
      return;
    }
    // From here on a one-file run looks like a per-object run with a single file, so the loop
    // below serves both.
    out_ = ScriptOutFiles();
    out_.order << o_.target;
    out_.text.insert(o_.target, all);
  }
  // Each file whole; on a failure or a stop the files of this run are
  // taken back: those it made are removed, those it appended to get their
  // earlier bytes again.
  struct Written {
    QString path;
    // Stays false in a one-file run even if the target was there. That does no harm, since its
    // only file enters the done list after the last point at which files are taken back.
    bool existed;
    QByteArray before;
  };
  QList<Written> done;
  // Works on committed files alone. The file that failed needs no repair, as QSaveFile leaves the
  // old one in place until commit() succeeds.
  auto takeBack = [&done] {
    for (const Written &w : done) {
      if (!w.existed) {
        QFile::remove(w.path);
        continue;
      }
      QSaveFile back(w.path);
      if (back.open(QIODevice::WriteOnly)) {
        back.write(w.before);
        back.commit();
      }
    }
  };
  for (const QString &path : out_.order) {
    if (p_.cancelled && p_.cancelled()) {
      takeBack();
      throw Stopped{};
    }
    Written w{path, false, QByteArray()};
    // One file per object adds to a file of the same name.
    if (o_.perObject) {
      QFile old(path);
      if (old.open(QIODevice::ReadOnly)) {
        w.existed = true;
        w.before = old.readAll();
      }
    }
    QSaveFile file(path);
    QString problem;
    if (!file.open(QIODevice::WriteOnly))
      problem = file.errorString();
    else {
      // New text follows the earlier bytes unchanged, encoded in the format of this run; the
      // earlier content is not converted.
      const QByteArray bytes = w.before + EncodeScriptText(out_.text.value(path), o_.format);
      if (file.write(bytes) != bytes.size() || !file.commit())
        problem = file.errorString();
    }
    if (!problem.isEmpty()) {
      takeBack();
      throw SQLDMO::Error(SQLDMO::kErrInvalidArgument, QStringLiteral("The script file %1 could not be written: %2")
                                                             .arg(QDir::toNativeSeparators(path), problem));
    }
    // Recorded only after the commit, so takeBack() does not remove or rewrite a file this run has
    // not replaced.
    done << w;
    outcome.files << path;
  }
}

} // namespace

// UTF-16 goes out low byte first, so 0x20AC becomes the bytes AC 20, and surrogate pairs survive
// as two units. The other two formats go through their tables, with Windows-1252 as the default
// case.
QByteArray EncodeScriptText(const QString &text, ScriptFormat format) {
  switch (format) {
  case ScriptFormat::Unicode: {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
      out.append(char(c.unicode() & 0xFF));
      out.append(char(c.unicode() >> 8));
    }
    return out;
  }
  case ScriptFormat::Oem:
    return scriptEncodeTable(text, kScriptOem850, 0x80, 128);
  default:
    return scriptEncodeTable(text, kScriptAnsi1252, 0x80, 32);
  }
}

// Replaces one character by one, so the length stays the same: "a:b" becomes "a_b". Different
// names can end up alike, which objectFile() resolves with a number.
QString ScriptFileNamePart(const QString &part) {
  QString out = part;
  for (QChar &c : out)
    if (QStringView(u"\\/:*?\"<>|").contains(c) || c.unicode() < 0x20)
      c = QLatin1Char('_');
  return out;
}

// The runner lives for this one call, so no lists or counts carry over from one run to the next.
ScriptOutcome RunScript(const ScriptOptions &options, const ScriptProgress &progress) {
  return ScriptPassRunner(options, progress).run();
}

} // namespace transfer
