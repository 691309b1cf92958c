#pragma once
// Writes runnable SQL Server 7 T-SQL from a catalog model, steered by the
// ScriptType and Script2Type masks. It never talks to a server: what it
// writes depends only on the model, the masks and the date of the headers.

#include "DmoCatalogModel.h"
#include "DmoScriptText.h"

namespace SQLDMO {

class ScriptGenerator {
public:
  ScriptGenerator(qint64 scriptType, qint64 script2Type = 0, QDateTime date = QDateTime::currentDateTime());

  // `db` gives the user types whose bindings the table's columns inherit;
  // `newName` scripts the table under another name.
  QString table(const catalog::DatabaseModel &db, const catalog::Table &t, const QString &newName = QString()) const;
  QString view(const catalog::View &v) const;
  QString procedure(const catalog::Procedure &p) const;
  QString trigger(const catalog::Table &t, const catalog::Trigger &tr) const;
  QString rule(const catalog::Module &r) const;
  QString defaultObject(const catalog::Module &d) const;
  QString userType(const catalog::UserType &u) const;
  QString user(const catalog::User &u) const;
  QString role(const catalog::Role &r) const;
  QString database(const catalog::DatabaseModel &db) const;
  QString login(const catalog::Login &l) const;

  qint64 scriptType() const { return type_; }
  qint64 script2Type() const { return type2_; }
  const QDateTime &date() const { return date_; }

  // GRANT or DENY of one permission on `object` (empty: a statement
  // permission).
  static QString permissionStatement(const catalog::Permission &p, const QString &object);
  // The declared type of a column or a user type's base: [int],
  // [varchar] (24), [decimal] (10, 2), [PhoneNumber].
  static QString typeText(const catalog::Column &c);
  // The comment written in place of an encrypted object.
  static QString encryptedComment();

private:
  bool has(qint64 bits) const { return (type_ & bits) != 0; }
  QString name(const QString &owner, const QString &name) const { return scriptName(type_, owner, name); }
  QString module(const char *kind, const char *property, const char *dropWord, const catalog::Module &m,
                 bool setOptions, const QStringList &after, const QList<catalog::Permission> &permissions) const;
  QString triggerScript(const catalog::Table &t, const catalog::Trigger &tr, bool create, bool drops) const;
  QString permissionBatch(const QList<catalog::Permission> &permissions, const QString &object) const;
  // The header and, with Drops, the guarded `drop` (none when empty).
  void opening(ScriptBuilder &out, const QString &kind, const QString &name, const QString &test,
               const QString &drop) const;

  qint64 type_, type2_;
  QDateTime date_;
};

} // namespace SQLDMO
