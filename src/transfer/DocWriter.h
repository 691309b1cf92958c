#pragma once
// The database documentation written from a catalog model: one HTML page per
// object, the home page with its index, and the HTML Help project and
// contents files. It never talks to a server, so a run is as fast as the disk
// and can be built by hand in tests and benchmarks.
//
// The writer works one object at a time (step) so that the window can take
// a Stop between two objects; every page is written whole (QSaveFile) or not
// at all, and it keeps the list of files it wrote so that a stopped run
// removes those and nothing else.

#include "DmoCatalogModel.h"

#include <QDateTime>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace transfer {

namespace catalog = SQLDMO::catalog;

// The text written into a page or the contents file: & < > " ' and every
// character outside ASCII as character references, so that pages read alike
// in any code page.
QString docEscape(const QString &text);

// The unique page names of one documentation: every page name and every link
// to it comes from here, so that a link always names a page that exists.
class DocNames {
public:
  enum Kind { Table, Column, Trigger, View, Procedure, UserType, Rule, Default };
  // "pg_" owner "_" name ".htm", with every character that is not a letter,
  // a digit, "-" or "." made "_"; a name already given (without regard to
  // case) gets "_2", "_3" ... before ".htm".
  QString add(Kind kind, const QString &owner, const QString &name, const QString &column = QString());
  // The page of an object given before; empty when it has none.
  QString page(Kind kind, const QString &owner, const QString &name, const QString &column = QString()) const;
  // The name before making it unique (tests and benchmarks).
  static QString plain(const QString &owner, const QString &name, const QString &column = QString());

private:
  static QString key(Kind kind, const QString &owner, const QString &name, const QString &column);
  QHash<QString, QString> pages_;  // object key -> page
  QHash<QString, int> taken_;      // page, lower case -> uses
};

// One line of sysdepends: an object and one it depends on, with their
// sysobjects types ("U", "V", "P", "TR" ...).
struct DocDependency {
  QString owner, name, type;
  QString onOwner, onName, onType;
};

// What the home page says of the database itself.
struct DocDatabaseFacts {
  bool read = false;          // false: only the name and size rows
  bool dbOwner = false;       // the login may see the owner-only rows
  QDateTime created;
  QString owner;
  qint32 status = 0;          // 0 normal, 192 recovering, 256 suspect, 512 offline, ...
  QDateTime lastBackup;
  int users = 0;
  double sizeMb = 0, availableMb = 0;
  int compatibility = 70;
};

struct DocOptions {
  QString folder;          // the output folder; it exists
  QString database;
  bool systemObjects = false;
  int ordering = 0;        // 0 by owner and name, 1 by creation date
  bool helpProject = false;  // writes the project and contents files
  QString footer;          // the footer line, made once per run
  // Rows of the tables by owner.name, lower case; a table not in it shows none.
  QHash<QString, qint64> rows;
  // What depends on what; empty: the pages have no dependency lists.
  QList<DocDependency> dependencies;
  DocDatabaseFacts facts;
};

class DocWriter {
public:
  DocWriter(const catalog::DatabaseModel &db, DocOptions options);

  // Objects to document (one step each), and how many are done.
  int total() const { return int(jobs_.size()); }
  int position() const { return next_; }
  bool atEnd() const { return next_ >= int(jobs_.size()); }
  // The kind word and the name of the next object (status text).
  QString nextCaption() const;
  // Writes the next object's page (a table's with its column and trigger
  // pages).
  void step();
  // Writes the home page and, when wanted, the project and contents files.
  void finish();

  // Files this run wrote whole, in the order written.
  const QStringList &written() const { return written_; }
  // What could not be written, each naming its file.
  const QStringList &failures() const { return failures_; }
  // Deletes the files this run wrote; what was in the folder before stays.
  void removeWritten();

  QString projectPath() const;
  QString helpFilePath() const;
  const DocNames &names() const { return names_; }

private:
  struct Job {
    int kind;  // DocNames::Kind
    int index;
    bool system;
  };
  struct Entry {
    QString name, owner, created, fileGroup, page;
    qint64 rows = -1;
  };
  QString text(int id) const;
  bool save(const QString &file, const QString &html);
  void contentsEntry(const QString &shown, const QString &page);
  QString heading(const QString &word, const QString &owner, const QString &name) const;
  QString propertyTable(const QList<QPair<QString, QString>> &rows) const;
  QString listTable(const QStringList &headers, const QList<QStringList> &rows) const;
  QString scriptBlock(const QString &script) const;
  QString ending() const;
  QString tableLink(const QString &owner, const QString &name) const;
  void tablePage(const catalog::Table &t);
  void columnPage(const catalog::Table &t, const catalog::Column &c, const QStringList &values);
  void triggerPage(const catalog::Table &t, const catalog::Trigger &tr);
  void viewPage(const catalog::View &v);
  void procedurePage(const catalog::Procedure &p);
  void userTypePage(const catalog::UserType &u);
  void boundPage(const catalog::Module &m, bool rule);
  QString homePage() const;
  // The two dependency lists of an object: what depends on it, then what it
  // depends on; nothing for an object without any.
  QString dependencyLists(const QString &owner, const QString &name) const;
  QString dependencyLink(const QString &owner, const QString &name, const QString &type) const;
  QString indexTable(int kind, QList<Entry> entries, QList<Entry> system) const;

  const catalog::DatabaseModel &db_;
  DocOptions o_;
  QHash<int, QString> texts_;
  DocNames names_;
  QList<Job> jobs_;
  int next_ = 0;
  int openKind_ = -1;  // the kind whose contents folder is open
  QHash<int, QList<Entry>> entries_, systemEntries_;
  QString contents_;
  QHash<QString, QList<int>> dependents_, dependsOn_;  // owner.name, lower case -> dependencies
  QStringList files_;  // project [FILES]
  QStringList written_, failures_;
  QSet<QString> writtenSet_;
};

} // namespace transfer
