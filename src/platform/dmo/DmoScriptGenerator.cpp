#include "DmoScriptGenerator.h"
#include "DmoSchemaObjects.h"
#include "SqlQuote.h"

namespace SQLDMO {

namespace {

// A script is text handed to the user, not a statement this program runs:
// names and literals are quoted as for the server and kept as plain text.
QString qn(const QString &name) {
  return tds::quoteName(name).text();
}

QString lit(const QString &text) {
  return tds::quoteLiteral(text).text();
}

// True when the whole text is one parenthesised expression: "(a + b)", not
// "(a) + (b)". Quoted strings and bracketed names are skipped.
bool fullyParenthesized(const QString &text) {
  const QString s = text.trimmed();
  if (!s.startsWith(QLatin1Char('(')) || !s.endsWith(QLatin1Char(')')))
    return false;
  int depth = 0;
  QChar close;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (!close.isNull()) {
      if (c == close) {
        if (i + 1 < s.size() && s[i + 1] == close)
          ++i;
        else
          close = QChar();
      }
      continue;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
      close = c;
    else if (c == QLatin1Char('['))
      close = QLatin1Char(']');
    else if (c == QLatin1Char('('))
      ++depth;
    else if (c == QLatin1Char(')') && --depth == 0 && i != s.size() - 1)
      return false;
  }
  return depth == 0;
}

// A CHECK or DEFAULT condition in the parentheses it must have.
QString parenthesized(const QString &text) {
  return fullyParenthesized(text) ? text.trimmed() : QLatin1Char('(') + text.trimmed() + QLatin1Char(')');
}

// The server keeps a computed column's expression in parentheses of its own:
// give it back without them, so that the script makes the same text again.
QString computedExpression(const QString &text) {
  const QString s = text.trimmed();
  return fullyParenthesized(s) ? s.mid(1, s.size() - 2) : s;
}

// "(24)", "(10, 2)" or nothing, after a system type.
QString typeSize(const QString &baseType, int length, int precision, int scale) {
  const QString b = baseType.toLower();
  if (b == QLatin1String("char") || b == QLatin1String("varchar") || b == QLatin1String("binary") ||
      b == QLatin1String("varbinary"))
    return QStringLiteral("(%1)").arg(length);
  if (b == QLatin1String("nchar") || b == QLatin1String("nvarchar"))
    return QStringLiteral("(%1)").arg(length / 2);
  if (b == QLatin1String("decimal") || b == QLatin1String("numeric"))
    return QStringLiteral("(%1, %2)").arg(QString::number(precision), QString::number(scale));
  return QString();
}

QString objectTest(const QString &object, const char *property) {
  return QStringLiteral("SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(%1) AND OBJECTPROPERTY(id, N'%2') = 1")
      .arg(lit(object), QLatin1String(property));
}

QString ifExists(const QString &test, const QString &statement) {
  return QStringLiteral("IF EXISTS (%1)\r\n%2").arg(test, statement);
}

QString ifNotExists(const QString &test, const QString &statement) {
  return QStringLiteral("IF NOT EXISTS (%1)\r\n%2").arg(test, statement);
}

bool sameName(const catalog::OwnedName &a, const catalog::OwnedName &b) {
  return a.name.compare(b.name, Qt::CaseInsensitive) == 0 && a.owner.compare(b.owner, Qt::CaseInsensitive) == 0;
}

// Which constraints a mask asks for.
struct DriChoice {
  bool primaryKeys = false, uniqueKeys = false, clustered = false, nonClustered = false;
  bool checks = false, defaults = false, foreignKeys = false;
  bool keysAsIndexes = false;  // without DRI: keys as unique indexes
  bool key(const catalog::Key &k) const {
    if (k.type == catalog::Key::Foreign)
      return foreignKeys;
    return (k.type == catalog::Key::PrimaryKey && primaryKeys) || (k.type == catalog::Key::Unique && uniqueKeys) ||
           (k.clustered ? clustered : nonClustered);
  }
};

DriChoice driChoice(qint64 type) {
  DriChoice d;
  if (type & kScriptNoDRI) {
    d.keysAsIndexes = (type & kScriptDRIIndexes) != 0;
    return d;
  }
  if (!(type & kScriptDRIAny)) {
    // The object alone brings all its constraints.
    if (type & kScriptPrimaryObject)
      d.primaryKeys = d.uniqueKeys = d.checks = d.defaults = d.foreignKeys = true;
    return d;
  }
  d.primaryKeys = type & kScriptDRIPrimaryKey;
  d.uniqueKeys = type & kScriptDRIUniqueKeys;
  d.clustered = type & kScriptDRIClustered;
  d.nonClustered = type & kScriptDRINonClustered;
  d.checks = type & kScriptDRIChecks;
  d.defaults = type & kScriptDRIDefaults;
  d.foreignKeys = type & kScriptDRIForeignKeys;
  return d;
}

QString columnList(const QStringList &columns) {
  QStringList out;
  for (const QString &c : columns)
    out << qn(c);
  return QLatin1Char('(') + out.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString withFillFactor(int fillFactor) {
  return fillFactor > 0 && fillFactor <= 100 ? QStringLiteral(" WITH FILLFACTOR = %1").arg(fillFactor) : QString();
}

QString onFileGroup(const QString &group) {
  return group.isEmpty() ? QString() : QStringLiteral(" ON ") + qn(group);
}

QString createIndex(const catalog::Index &i, bool unique, const QString &table) {
  QString s = QStringLiteral("CREATE ");
  if (unique)
    s += QStringLiteral("UNIQUE ");
  if (i.clustered())
    s += QStringLiteral("CLUSTERED ");
  s += QStringLiteral("INDEX %1 ON %2 %3").arg(qn(i.name), table, columnList(i.columns));
  QStringList with;
  if (i.status & 256)
    with << QStringLiteral("PAD_INDEX");
  if (i.fillFactor > 0 && i.fillFactor <= 100)
    with << QStringLiteral("FILLFACTOR = %1").arg(i.fillFactor);
  if ((i.status & 1) && unique)
    with << QStringLiteral("IGNORE_DUP_KEY");
  if (i.status & 16777216)
    with << QStringLiteral("STATISTICS_NORECOMPUTE");
  if (!with.isEmpty())
    s += QStringLiteral(" WITH ") + with.join(QStringLiteral(", "));
  return s + onFileGroup(i.fileGroup);
}

// SIZE, MAXSIZE and FILEGROWTH in whole megabytes, else kilobytes.
QString pagesText(qint64 pages) {
  const qint64 kb = pages * 8;
  return kb % 1024 == 0 ? QString::number(kb / 1024) : QString::number(kb) + QStringLiteral("KB");
}

QString fileSpec(const catalog::DatabaseFile &f) {
  QString s = QStringLiteral("( NAME = %1, FILENAME = %2, SIZE = %3").arg(lit(f.name), lit(f.physicalName), pagesText(f.pages));
  if (f.maxPages >= 0)
    s += QStringLiteral(", MAXSIZE = ") + pagesText(f.maxPages);
  else
    s += QStringLiteral(", MAXSIZE = UNLIMITED");
  s += QStringLiteral(", FILEGROWTH = ") + (f.percentGrowth ? QString::number(f.growth) + QLatin1Char('%') : pagesText(f.growth));
  return s + QStringLiteral(" )");
}

// Lines that set a random password in @password for a principal whose
// password the catalog cannot give back.
QStringList randomPassword(const char *setWith) {
  return {QStringLiteral("\tDECLARE @password sysname"),
          QStringLiteral("\t-- The password cannot be read back: a random one is set; change it with %1.").arg(QLatin1String(setWith)),
          QStringLiteral("\tSET @password = CONVERT(sysname, NEWID())")};
}

} // namespace

ScriptGenerator::ScriptGenerator(qint64 scriptType, qint64 script2Type, QDateTime date)
    : type_(scriptType & 0xffffffffLL), type2_(script2Type & 0xffffffffLL), date_(std::move(date)) {}

QString ScriptGenerator::encryptedComment() {
  return QStringLiteral("/****** Encrypted object is not transferable, and script can not be generated. ******/");
}

QString ScriptGenerator::typeText(const catalog::Column &c) {
  if (c.isUserType() || c.baseType.isEmpty())
    return qn(c.type);
  const QString size = typeSize(c.baseType, c.length, c.precision, c.scale);
  return size.isEmpty() ? qn(c.type) : qn(c.type) + QLatin1Char(' ') + size;
}

QString ScriptGenerator::permissionStatement(const catalog::Permission &p, const QString &object) {
  QStringList words;
  for (qint32 bit = 1; bit <= 0x8000; bit <<= 1)
    if (p.privileges & bit)
      words << privilegeName(bit);
  QString s = (p.kind == catalog::Permission::Deny ? QStringLiteral("DENY ") : QStringLiteral("GRANT ")) + words.join(QStringLiteral(", "));
  if (!object.isEmpty()) {
    s += QStringLiteral(" ON ") + object;
    if (!p.columns.isEmpty())
      s += QLatin1Char(' ') + columnList(p.columns);
  }
  s += QStringLiteral(" TO ") + qn(p.grantee);
  if (p.kind == catalog::Permission::GrantWithGrantOption)
    s += QStringLiteral(" WITH GRANT OPTION");
  return s;
}

QString ScriptGenerator::permissionBatch(const QList<catalog::Permission> &permissions, const QString &object) const {
  QStringList lines;
  for (const catalog::Permission &p : permissions)
    lines << permissionStatement(p, object);
  return lines.join(QStringLiteral("\r\n"));
}

void ScriptGenerator::opening(ScriptBuilder &out, const QString &kind, const QString &name, const QString &test,
                              const QString &drop) const {
  if (has(kScriptIncludeHeaders) && has(kScriptPrimaryObject | kScriptDrops))
    out.header(kind, name);
  if (has(kScriptDrops) && !drop.isEmpty())
    out.batch(ifExists(test, drop));
}

QString ScriptGenerator::table(const catalog::DatabaseModel &db, const catalog::Table &t, const QString &newName) const {
  ScriptBuilder out(date_);
  const QString q = name(t.owner, newName.isEmpty() ? t.name : newName);
  const bool create = has(kScriptPrimaryObject);
  opening(out, QStringLiteral("Table"), q, objectTest(q, "IsUserTable"), QStringLiteral("DROP TABLE ") + q);

  QStringList createLines;
  QStringList bindLines;
  if (create) {
    createLines << QStringLiteral("CREATE TABLE %1 (").arg(q);
    for (int i = 0; i < t.columns.size(); ++i) {
      const catalog::Column &c = t.columns[i];
      QString l = QLatin1Char('\t') + qn(c.name) + QLatin1Char(' ');
      if (c.computed) {
        l += QStringLiteral("AS ") + computedExpression(c.computedText);
      } else {
        l += typeText(c);
        if (c.identity) {
          l += QStringLiteral(" IDENTITY (%1, %2)")
                   .arg(c.seed.isEmpty() ? QStringLiteral("1") : c.seed, c.increment.isEmpty() ? QStringLiteral("1") : c.increment);
          if (c.identityNotForReplication)
            l += QStringLiteral(" NOT FOR REPLICATION");
        }
        if (c.rowGuidCol)
          l += QStringLiteral(" ROWGUIDCOL");
        l += c.nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
      }
      if (i + 1 < t.columns.size())
        l += QLatin1Char(',');
      createLines << l;
    }
    QString tail = QStringLiteral(")");
    if (!t.fileGroup.isEmpty())
      tail += QStringLiteral(" ON ") + qn(t.fileGroup);
    if (!t.textFileGroup.isEmpty())
      tail += QStringLiteral(" TEXTIMAGE_ON ") + qn(t.textFileGroup);
    createLines << tail;

    // A column of a user type takes the type's rule and default when the
    // table is made; the script then sets each column as it stands.
    for (const catalog::Column &c : t.columns) {
      if (c.computed)
        continue;
      const catalog::UserType *ut = c.isUserType() ? db.userType(c.type) : nullptr;
      const catalog::OwnedName typeRule = ut ? ut->boundRule : catalog::OwnedName();
      const catalog::OwnedName typeDefault = ut ? ut->boundDefault : catalog::OwnedName();
      const QString column = lit(q + QLatin1Char('.') + qn(c.name));
      if (!c.boundRule.isEmpty() && !sameName(c.boundRule, typeRule))
        bindLines << QStringLiteral("EXEC sp_bindrule %1, %2").arg(lit(name(c.boundRule.owner, c.boundRule.name)), column);
      else if (c.boundRule.isEmpty() && !typeRule.isEmpty())
        bindLines << QStringLiteral("EXEC sp_unbindrule %1").arg(column);
      if (!c.boundDefault.isEmpty() && !sameName(c.boundDefault, typeDefault))
        bindLines << QStringLiteral("EXEC sp_bindefault %1, %2").arg(lit(name(c.boundDefault.owner, c.boundDefault.name)), column);
      else if (c.boundDefault.isEmpty() && !typeDefault.isEmpty())
        bindLines << QStringLiteral("EXEC sp_unbindefault %1").arg(column);
    }
  }

  // Keys and indexes, those that order the rows first.
  const DriChoice dri = driChoice(type_);
  QStringList keyLines;
  for (const bool clustered : {true, false}) {
    for (const catalog::Key &k : t.keys) {
      if (k.type == catalog::Key::Foreign || k.clustered != clustered)
        continue;
      if (dri.key(k)) {
        keyLines << QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 %3 %4 %5%6%7")
                        .arg(q, qn(k.name), k.type == catalog::Key::PrimaryKey ? QStringLiteral("PRIMARY KEY") : QStringLiteral("UNIQUE"),
                             k.clustered ? QStringLiteral("CLUSTERED") : QStringLiteral("NONCLUSTERED"), columnList(k.columns),
                             withFillFactor(k.fillFactor), onFileGroup(k.fileGroup));
      } else if (dri.keysAsIndexes) {
        catalog::Index i;
        i.name = k.name;
        i.status = clustered ? 16 : 0;
        i.fillFactor = k.fillFactor;
        i.fileGroup = k.fileGroup;
        i.columns = k.columns;
        keyLines << createIndex(i, true, q);
      }
    }
    if (!has(clustered ? kScriptClusteredIndexes : kScriptNonClusteredIndexes))
      continue;
    for (const catalog::Index &i : t.indexes)
      if (i.isPlainIndex() && i.clustered() == clustered)
        keyLines << createIndex(i, (i.status & 2) != 0, q);
  }

  QStringList checkLines;
  if (dri.defaults)
    for (const catalog::DefaultConstraint &d : t.defaults)
      checkLines << QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 DEFAULT %3 FOR %4")
                        .arg(q, qn(d.name), parenthesized(d.text), qn(d.column));
  const QString withNoCheck = QStringLiteral(" WITH NOCHECK");
  if (dri.checks)
    for (const catalog::Check &c : t.checks) {
      checkLines << QStringLiteral("ALTER TABLE %1%2 ADD CONSTRAINT %3 CHECK %4%5")
                        .arg(q, c.notTrusted || has(kScriptDRIWithNoCheck) ? withNoCheck : QString(), qn(c.name),
                             c.notForReplication ? QStringLiteral("NOT FOR REPLICATION ") : QString(), parenthesized(c.text));
      if (c.disabled)
        checkLines << QStringLiteral("ALTER TABLE %1 NOCHECK CONSTRAINT %2").arg(q, qn(c.name));
    }

  QStringList foreignLines;
  if (dri.foreignKeys)
    for (const catalog::Key &k : t.keys) {
      if (k.type != catalog::Key::Foreign)
        continue;
      foreignLines << QStringLiteral("ALTER TABLE %1%2 ADD CONSTRAINT %3 FOREIGN KEY %4 REFERENCES %5 %6%7")
                          .arg(q, k.notTrusted || has(kScriptDRIWithNoCheck) ? withNoCheck : QString(), qn(k.name),
                               columnList(k.columns), name(k.referenced.owner, k.referenced.name), columnList(k.referencedColumns),
                               k.notForReplication ? QStringLiteral(" NOT FOR REPLICATION") : QString());
      if (k.disabled)
        foreignLines << QStringLiteral("ALTER TABLE %1 NOCHECK CONSTRAINT %2").arg(q, qn(k.name));
    }

  if (create && has(kScriptIncludeIfNotExists)) {
    // Everything made with the table waits for the table's absence.
    out.batch(ifNotExists(objectTest(q, "IsUserTable"), QStringLiteral("BEGIN")) + QStringLiteral("\r\n") +
              (createLines + bindLines + keyLines + checkLines + foreignLines).join(QStringLiteral("\r\n")) +
              QStringLiteral("\r\nEND"));
  } else {
    out.batch(createLines);
    out.batch(bindLines);
    out.batch(keyLines);
    out.batch(checkLines);
    out.batch(foreignLines);
  }

  if (has(kScriptTriggers))
    for (const catalog::Trigger &tr : t.triggers)
      out.append(triggerScript(t, tr, true, false));
  if (has(kScriptObjectPermissions))
    out.batch(permissionBatch(t.permissions, q));
  return out.text();
}

QString ScriptGenerator::module(const char *kind, const char *property, const char *dropWord, const catalog::Module &m,
                                bool setOptions, const QStringList &after, const QList<catalog::Permission> &permissions) const {
  ScriptBuilder out(date_);
  const QString q = name(m.owner, m.name);
  const bool create = has(kScriptPrimaryObject);
  // An encrypted text cannot be read: nothing could make the object again,
  // so it is not dropped either.
  opening(out, QLatin1String(kind), q, objectTest(q, property),
          m.encrypted ? QString() : QStringLiteral("DROP %1 %2").arg(QLatin1String(dropWord), q));
  if (m.encrypted) {
    if (create)
      out.batch(encryptedComment());
  } else {
    if (create) {
      if (setOptions)
        out.batch(QStringLiteral("SET QUOTED_IDENTIFIER %1\r\nSET ANSI_NULLS %2")
                      .arg(m.quotedIdentifier ? QStringLiteral("ON") : QStringLiteral("OFF"),
                           m.ansiNulls ? QStringLiteral("ON") : QStringLiteral("OFF")));
      if (has(kScriptIncludeIfNotExists)) {
        QStringList execs;
        for (const QString &text : m.texts)
          execs << QStringLiteral("EXEC (%1)").arg(lit(crlf(text)));
        out.batch(ifNotExists(objectTest(q, property), QStringLiteral("BEGIN\r\n")) + execs.join(QStringLiteral("\r\n")) +
                  QStringLiteral("\r\nEND"));
      } else {
        // The CREATE must open its batch: a header goes alone before it.
        for (const QString &text : m.texts) {
          out.flushHeader();
          out.batch(text);
        }
      }
      out.batch(after);
    }
  }
  if (has(kScriptObjectPermissions))
    out.batch(permissionBatch(permissions, q));
  return out.text();
}

QString ScriptGenerator::view(const catalog::View &v) const {
  return module("View", "IsView", "VIEW", v, true, {}, v.permissions);
}

QString ScriptGenerator::procedure(const catalog::Procedure &p) const {
  if (p.extended) {
    ScriptBuilder out(date_);
    const QString q = name(p.owner, p.name);
    opening(out, QStringLiteral("Extended Stored Procedure"), q, objectTest(q, "IsExtendedProc"),
            QStringLiteral("EXEC sp_dropextendedproc %1").arg(lit(p.name)));
    if (has(kScriptPrimaryObject))
      out.batch(QStringLiteral("EXEC sp_addextendedproc %1, %2").arg(lit(p.name), lit(p.text().trimmed())));
    if (has(kScriptObjectPermissions))
      out.batch(permissionBatch(p.permissions, q));
    return out.text();
  }
  QStringList after;
  if (p.startup)
    after << QStringLiteral("EXEC sp_procoption %1, N'startup', N'true'").arg(lit(name(p.owner, p.name)));
  return module("Stored Procedure", "IsProcedure", "PROCEDURE", p, true, after, p.permissions);
}

QString ScriptGenerator::triggerScript(const catalog::Table &t, const catalog::Trigger &tr, bool create, bool drops) const {
  const ScriptGenerator inner((type_ & ~(kScriptDrops | kScriptPrimaryObject | kScriptObjectPermissions)) |
                                  (create ? kScriptPrimaryObject : 0) | (drops ? kScriptDrops : 0),
                              type2_, date_);
  QStringList after;
  if (tr.disabled)
    after << QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER %2").arg(name(t.owner, t.name), qn(tr.name));
  return inner.module("Trigger", "IsTrigger", "TRIGGER", tr, true, after, {});
}

QString ScriptGenerator::trigger(const catalog::Table &t, const catalog::Trigger &tr) const {
  return triggerScript(t, tr, has(kScriptPrimaryObject | kScriptTriggers), has(kScriptDrops));
}

QString ScriptGenerator::rule(const catalog::Module &r) const {
  return module("Rule", "IsRule", "RULE", r, false, {}, {});
}

QString ScriptGenerator::defaultObject(const catalog::Module &d) const {
  return module("Default", "IsDefault", "DEFAULT", d, false, {}, {});
}

QString ScriptGenerator::userType(const catalog::UserType &u) const {
  ScriptBuilder out(date_);
  const QString q = qn(u.name);
  const QString test = QStringLiteral("SELECT * FROM dbo.systypes WHERE name = %1").arg(lit(u.name));
  opening(out, QStringLiteral("User Defined Datatype"), q, test, QStringLiteral("EXEC sp_droptype %1").arg(lit(u.name)));
  if (has(kScriptPrimaryObject)) {
    const QString add = QStringLiteral("EXEC sp_addtype %1, %2, %3")
                            .arg(lit(u.name), lit(u.baseType + typeSize(u.baseType, u.length, u.precision, u.scale)),
                                 u.nullable ? QStringLiteral("N'NULL'") : QStringLiteral("N'NOT NULL'"));
    out.batch(has(kScriptIncludeIfNotExists) ? ifNotExists(test, add) : add);
    QStringList bind;
    if (!u.boundDefault.isEmpty())
      bind << QStringLiteral("EXEC sp_bindefault %1, %2").arg(lit(name(u.boundDefault.owner, u.boundDefault.name)), lit(q));
    if (!u.boundRule.isEmpty())
      bind << QStringLiteral("EXEC sp_bindrule %1, %2").arg(lit(name(u.boundRule.owner, u.boundRule.name)), lit(q));
    out.batch(bind);
  }
  return out.text();
}

QString ScriptGenerator::user(const catalog::User &u) const {
  // dbo comes with the database.
  if (u.uid == 1)
    return QString();
  ScriptBuilder out(date_);
  const QString test = QStringLiteral("SELECT * FROM dbo.sysusers WHERE name = %1 AND uid < 16382").arg(lit(u.name));
  opening(out, QStringLiteral("User"), qn(u.name), test, QStringLiteral("EXEC sp_revokedbaccess %1").arg(lit(u.name)));
  if (has(kScriptPrimaryObject)) {
    if (u.name.compare(QLatin1String("guest"), Qt::CaseInsensitive) == 0)
      out.batch(ifNotExists(QStringLiteral("SELECT * FROM dbo.sysusers WHERE name = N'guest' AND hasdbaccess = 1"),
                            QStringLiteral("EXEC sp_grantdbaccess N'guest'")));
    else if (u.login.isEmpty())
      out.batch(QStringLiteral("-- The login of user %1 no longer exists: the user is not added.").arg(qn(u.name)));
    else
      out.batch(ifNotExists(test, QStringLiteral("EXEC sp_grantdbaccess %1, %2").arg(lit(u.login), lit(u.name))));
  }
  if (has(kScriptDatabasePermissions))
    out.batch(permissionBatch(u.databasePermissions, QString()));
  return out.text();
}

QString ScriptGenerator::role(const catalog::Role &r) const {
  // Fixed roles and public come with every database.
  if (r.fixed)
    return QString();
  ScriptBuilder out(date_);
  const QString test = QStringLiteral("SELECT * FROM dbo.sysusers WHERE name = %1 AND %2 = 1")
                           .arg(lit(r.name), r.appRole ? QStringLiteral("isapprole") : QStringLiteral("issqlrole"));
  opening(out, r.appRole ? QStringLiteral("Application Role") : QStringLiteral("Role"), qn(r.name), test,
          QStringLiteral("EXEC %1 %2").arg(r.appRole ? QStringLiteral("sp_dropapprole") : QStringLiteral("sp_droprole"), lit(r.name)));
  if (has(kScriptPrimaryObject)) {
    if (r.appRole)
      out.batch(ifNotExists(test, QStringLiteral("BEGIN\r\n")) +
                (randomPassword("sp_setapprolepassword") +
                 QStringList{QStringLiteral("\tEXEC sp_addapprole %1, @password").arg(lit(r.name)), QStringLiteral("END")})
                    .join(QStringLiteral("\r\n")));
    else
      out.batch(ifNotExists(test, QStringLiteral("EXEC sp_addrole %1").arg(lit(r.name))));
  }
  if (has(kScriptDatabasePermissions))
    out.batch(permissionBatch(r.databasePermissions, QString()));
  return out.text();
}

QString ScriptGenerator::database(const catalog::DatabaseModel &db) const {
  ScriptBuilder out(date_);
  const QString q = qn(db.name);
  const QString test = QStringLiteral("SELECT name FROM master.dbo.sysdatabases WHERE name = %1").arg(lit(db.name));
  opening(out, QStringLiteral("Database"), q, test, QStringLiteral("DROP DATABASE ") + q);
  if (has(kScriptPrimaryObject)) {
    QStringList lines{QStringLiteral("CREATE DATABASE ") + q};
    QStringList emptyGroups;
    auto filesOf = [&db](const QString &group, bool log) {
      QStringList specs;
      for (const catalog::DatabaseFile &f : db.files)
        if (f.log == log && (log || f.fileGroup.compare(group, Qt::CaseInsensitive) == 0))
          specs << fileSpec(f);
      return specs;
    };
    QStringList groups;
    for (const catalog::FileGroup &g : db.fileGroups) {
      const QStringList specs = filesOf(g.name, false);
      if (specs.isEmpty()) {
        emptyGroups << g.name;
        continue;
      }
      const bool primary = g.name.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) == 0;
      groups << (primary ? QStringLiteral("PRIMARY\r\n") : QStringLiteral("FILEGROUP ") + qn(g.name) + QStringLiteral("\r\n")) +
                    specs.join(QStringLiteral(",\r\n"));
    }
    if (!groups.isEmpty())
      lines << QStringLiteral("ON ") + groups.join(QStringLiteral(",\r\n"));
    const QStringList logs = filesOf(QString(), true);
    if (!logs.isEmpty())
      lines << QStringLiteral("LOG ON\r\n") + logs.join(QStringLiteral(",\r\n"));
    const QString createDb = lines.join(QStringLiteral("\r\n"));
    out.batch(has(kScriptIncludeIfNotExists) ? ifNotExists(test, createDb) : createDb);

    QStringList after;
    for (const QString &g : emptyGroups)
      after << QStringLiteral("ALTER DATABASE %1 ADD FILEGROUP %2").arg(q, qn(g));
    for (const catalog::FileGroup &g : db.fileGroups)
      if (g.isDefault && g.name.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) != 0)
        after << QStringLiteral("ALTER DATABASE %1 MODIFY FILEGROUP %2 DEFAULT").arg(q, qn(g.name));
    // Options that shut users out are left for the administrator to set
    // once the database is loaded.
    static const QStringList access{QStringLiteral("dbo use only"), QStringLiteral("read only"),
                                    QStringLiteral("single user"), QStringLiteral("offline")};
    QStringList later;
    for (const auto &o : db.options) {
      const QString set = QStringLiteral("EXEC sp_dboption %1, %2, %3")
                              .arg(lit(db.name), lit(o.first), o.second ? QStringLiteral("N'true'") : QStringLiteral("N'false'"));
      if (!access.contains(o.first))
        after << set;
      else if (o.second)
        later << QStringLiteral("-- ") + set;
    }
    for (const catalog::FileGroup &g : db.fileGroups)
      if (g.readOnly)
        later << QStringLiteral("-- ALTER DATABASE %1 MODIFY FILEGROUP %2 READONLY").arg(q, qn(g.name));
    if (!later.isEmpty())
      after << QStringLiteral("-- Set these once the database is loaded:") << later;
    out.batch(after);
  }
  if (has(kScriptDatabasePermissions) && !db.publicPermissions.isEmpty())
    out.batch(QStringLiteral("EXEC (%1)")
                  .arg(lit(QStringLiteral("USE ") + q + QLatin1Char(' ') + permissionBatch(db.publicPermissions, QString()))));
  return out.text();
}

QString ScriptGenerator::login(const catalog::Login &l) const {
  ScriptBuilder out(date_);
  const bool windows = l.type != catalog::Login::Standard;
  const QString test = QStringLiteral("SELECT * FROM master.dbo.syslogins WHERE loginname = %1").arg(lit(l.name));
  opening(out, QStringLiteral("Login"), qn(l.name), test,
          QStringLiteral("EXEC master.dbo.%1 %2").arg(windows ? QStringLiteral("sp_revokelogin") : QStringLiteral("sp_droplogin"), lit(l.name)));
  if (has(kScriptPrimaryObject)) {
    QStringList lines{ifNotExists(test, QStringLiteral("BEGIN")),
                      QStringLiteral("\tDECLARE @database sysname, @language sysname"),
                      QStringLiteral("\tSET @database = %1").arg(lit(l.database.isEmpty() ? QStringLiteral("master") : l.database)),
                      QStringLiteral("\tIF DB_ID(@database) IS NULL"),
                      QStringLiteral("\t\tSET @database = N'master'"),
                      QStringLiteral("\tSET @language = %1").arg(l.language.isEmpty() ? QStringLiteral("NULL") : lit(l.language))};
    if (windows) {
      lines << QStringLiteral("\tEXEC master.dbo.%1 %2")
                   .arg(l.denied ? QStringLiteral("sp_denylogin") : QStringLiteral("sp_grantlogin"), lit(l.name))
            << QStringLiteral("\tEXEC master.dbo.sp_defaultdb %1, @database").arg(lit(l.name))
            << QStringLiteral("\tIF @language IS NOT NULL")
            << QStringLiteral("\t\tEXEC master.dbo.sp_defaultlanguage %1, @language").arg(lit(l.name));
    } else {
      lines << randomPassword("sp_password");
      QString add = QStringLiteral("\tEXEC master.dbo.sp_addlogin %1, @password, @database, @language").arg(lit(l.name));
      if ((type2_ & kScript2LoginSID) && !l.sid.isEmpty())
        add += QStringLiteral(", 0x") + QString::fromLatin1(l.sid.toHex().toUpper());
      lines << add;
    }
    for (const QString &role : l.serverRoles)
      lines << QStringLiteral("\tEXEC master.dbo.sp_addsrvrolemember %1, %2").arg(lit(l.name), lit(role));
    lines << QStringLiteral("END");
    out.batch(lines);
  }
  return out.text();
}

} // namespace SQLDMO
