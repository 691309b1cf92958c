// Keys, indexes, checks and triggers of a table.

#include "DmoSchemaObjects.h"
#include "SqlQuote.h"

#include <QHash>

namespace SQLDMO {

namespace {

QList<tds::Sql> bracketed(const QStringList &names) {
  QList<tds::Sql> out;
  for (const QString &n : names)
    out << tds::quoteName(n);
  return out;
}

// ALTER TABLE ... CHECK | NOCHECK CONSTRAINT [name]
void setConstraintChecked(const CorePtr &core, const TableRef &t, const QString &name, bool checked) {
  core->runIn(t.db, "ALTER TABLE "_sql + t.qualified() + (checked ? " CHECK"_sql : " NOCHECK"_sql) + " CONSTRAINT "_sql +
                        tds::quoteName(name));
}

void dropConstraint(const CorePtr &core, const TableRef &t, const QString &name) {
  core->runIn(t.db, "ALTER TABLE "_sql + t.qualified() + " DROP CONSTRAINT "_sql + tds::quoteName(name));
}

// Index key columns by index id.
QHash<int, QStringList> indexColumns(const CorePtr &core, const QString &db, qint64 tableId) {
  QHash<int, QStringList> out;
  for (const QVariantMap &r : core->rows(QStringLiteral("index_columns"), {{QStringLiteral("db"), db}, {QStringLiteral("id"), tableId}}))
    out[r.value(QStringLiteral("IndId")).toInt()] << r.value(QStringLiteral("Name")).toString().trimmed();
  return out;
}

} // namespace

tds::Sql TableRef::qualified() const {
  return tds::quoteOwnerName(owner, name);
}

QString Key::ReferencedTable() const {
  if (Type() != 3 || str("RefName").isEmpty())
    return QString();
  return tds::quoteOwnerName(str("RefOwner"), str("RefName")).text();
}

static tds::Sql columnList(const QStringList &columns) {
  if (columns.isEmpty())
    throw Error(kErrInvalidArgument, QStringLiteral("No column given"));
  return "("_sql + tds::Sql::join(bracketed(columns), ", "_sql) + ")"_sql;
}

static bool validFillFactor(qint32 percent) {
  return percent > 0 && percent <= 100;
}

static tds::Sql onFileGroup(const QString &group) {
  return group.trimmed().isEmpty() ? tds::Sql() : " ON "_sql + tds::quoteName(group.trimmed());
}

static tds::Sql requireName(const QString &name) {
  if (name.trimmed().isEmpty())
    throw Error(kErrInvalidArgument, QStringLiteral("The name is empty"));
  return tds::quoteName(name.trimmed());
}

tds::Sql Key::AddSql(const TableRef &t) const {
  tds::Sql sql = "ALTER TABLE "_sql + t.qualified() + " ADD CONSTRAINT "_sql + requireName(Name()) + " "_sql;
  switch (Type()) {
  case 1:
  case 2:
    sql += Type() == 1 ? "PRIMARY KEY"_sql : "UNIQUE"_sql;
    sql += Clustered() ? " CLUSTERED "_sql : " NONCLUSTERED "_sql;
    sql += columnList(columns_);
    if (validFillFactor(FillFactor()))
      sql += " WITH FILLFACTOR = "_sql + tds::Sql::number(FillFactor());
    return sql + onFileGroup(FileGroup());
  case 3:
    if (str("RefName").isEmpty() || referenced_.size() != columns_.size())
      throw Error(kErrInvalidArgument, QStringLiteral("The foreign key's referenced table or columns are missing"));
    return sql + "FOREIGN KEY "_sql + columnList(columns_) + " REFERENCES "_sql +
           tds::quoteOwnerName(str("RefOwner"), str("RefName")) + " "_sql + columnList(referenced_);
  default:
    throw Error(kErrInvalidArgument, QStringLiteral("Unknown key type %1").arg(Type()));
  }
}

tds::Sql Index::AddSql(const TableRef &t) const {
  const qint32 type = num("Status");
  tds::Sql sql = "CREATE "_sql;
  if (type & 2)
    sql += "UNIQUE "_sql;
  sql += (type & 16) ? "CLUSTERED "_sql : "NONCLUSTERED "_sql;
  sql += "INDEX "_sql + requireName(Name()) + " ON "_sql + t.qualified() + " "_sql + columnList(columns_);
  QList<tds::Sql> with;
  if (type & 256)
    with << "PAD_INDEX"_sql;
  if (validFillFactor(FillFactor()))
    with << "FILLFACTOR = "_sql + tds::Sql::number(FillFactor());
  if (type & 1)
    with << "IGNORE_DUP_KEY"_sql;
  if (type & 16777216)
    with << "STATISTICS_NORECOMPUTE"_sql;
  if (!with.isEmpty())
    sql += " WITH "_sql + tds::Sql::join(with, ", "_sql);
  return sql + onFileGroup(FileGroup());
}

tds::Sql Check::AddSql(const TableRef &t) const {
  const QString condition = text_.trimmed();
  if (condition.isEmpty())
    throw Error(kErrInvalidArgument, QStringLiteral("The check has no condition"));
  // The condition is the user's own T-SQL expression; it goes in parenthesised.
  return "ALTER TABLE "_sql + t.qualified() + " ADD CONSTRAINT "_sql + requireName(Name()) + " CHECK "_sql +
         (ExcludeReplication() ? "NOT FOR REPLICATION "_sql : tds::Sql()) + "("_sql +
         tds::Sql::fromUserBatch(condition) + ")"_sql;
}

void Key::SetChecked(bool checked) {
  setConstraintChecked(core_, table_, Name(), checked);
  row_[QStringLiteral("Disabled")] = checked ? 0 : 1;
}

qint32 Index::Type() const {
  constexpr qint32 kKnownBits = 1 | 2 | 16 | 32 | 256 | 2048 | 4096 | 16777216;
  return num("Status") & kKnownBits;
}

QString Index::IndexedColumns() const {
  return tds::Sql::join(bracketed(columns_), ","_sql).text();
}

QString Check::Text() const {
  if (!textRead_) {
    text_ = readObjectText(core_, table_.db, ID());
    textRead_ = true;
  }
  return text_;
}

void Check::SetChecked(bool checked) {
  setConstraintChecked(core_, table_, Name(), checked);
  row_[QStringLiteral("Disabled")] = checked ? 0 : 1;
}

void Trigger::Alter(const QString &text) {
  core_->runIn(db_, alterStatement(text));
  textRead_ = false;
  flags_.clear();
}

void Table::bindParts() {
  if (partsBound_)
    return;
  partsBound_ = true;
  CorePtr core = core_;
  const TableRef t = ref();
  const qint64 id = ID();

  keys_ = Collection<Key>(
      [core, t, id] {
        const QHash<int, QStringList> byIndex = indexColumns(core, t.db, id);
        QHash<QString, QPair<QStringList, QStringList>> foreign;
        for (const QVariantMap &r : core->rows(QStringLiteral("foreign_key_columns"), {{QStringLiteral("db"), t.db}, {QStringLiteral("id"), id}})) {
          auto &cols = foreign[r.value(QStringLiteral("KeyName")).toString().trimmed()];
          cols.first << r.value(QStringLiteral("Name")).toString().trimmed();
          cols.second << r.value(QStringLiteral("RefName")).toString().trimmed();
        }
        QList<std::shared_ptr<Key>> out;
        for (const QVariantMap &r : core->rowsIn(t.db, QStringLiteral("table_keys"), {{QStringLiteral("id"), id}})) {
          const QString name = r.value(QStringLiteral("Name")).toString().trimmed();
          if (r.value(QStringLiteral("Type")).toInt() == 3) {
            const auto cols = foreign.value(name);
            out.append(std::make_shared<Key>(core, r, t, cols.first, cols.second));
          } else {
            out.append(std::make_shared<Key>(core, r, t, byIndex.value(r.value(QStringLiteral("IndId")).toInt()), QStringList()));
          }
        }
        return out;
      },
      [core, t](const std::shared_ptr<Key> &k) { dropConstraint(core, t, k->Name()); },
      [core, t](const std::shared_ptr<Key> &k) { core->runIn(t.db, k->AddSql(t)); });

  indexes_ = Collection<Index>(
      [core, t, id] {
        const QHash<int, QStringList> byIndex = indexColumns(core, t.db, id);
        QList<std::shared_ptr<Index>> out;
        for (const QVariantMap &r : core->rows(QStringLiteral("table_indexes"), {{QStringLiteral("db"), t.db}, {QStringLiteral("id"), id}}))
          out.append(std::make_shared<Index>(core, r, t, byIndex.value(r.value(QStringLiteral("IndId")).toInt())));
        return out;
      },
      [core, t](const std::shared_ptr<Index> &i) {
        // An index behind a constraint goes with the constraint.
        if (i->Type() & (2048 | 4096))
          dropConstraint(core, t, i->Name());
        else
          core->runIn(t.db, "DROP INDEX "_sql + t.qualified() + "."_sql + tds::quoteName(i->Name()));
      },
      [core, t](const std::shared_ptr<Index> &i) { core->runIn(t.db, i->AddSql(t)); });

  checks_ = Collection<Check>(
      [core, t, id] {
        QList<std::shared_ptr<Check>> out;
        for (const QVariantMap &r : core->rowsIn(t.db, QStringLiteral("table_checks"), {{QStringLiteral("id"), id}}))
          out.append(std::make_shared<Check>(core, r, t));
        return out;
      },
      [core, t](const std::shared_ptr<Check> &c) { dropConstraint(core, t, c->Name()); },
      [core, t](const std::shared_ptr<Check> &c) { core->runIn(t.db, c->AddSql(t)); });

  triggers_ = Collection<Trigger>(
      [core, t, id] {
        QList<std::shared_ptr<Trigger>> out;
        for (const QVariantMap &r : core->rowsIn(t.db, QStringLiteral("table_triggers"), {{QStringLiteral("id"), id}}))
          out.append(std::make_shared<Trigger>(core, r, t.db));
        return out;
      },
      [core, t](const std::shared_ptr<Trigger> &tr) {
        core->runIn(t.db, "DROP TRIGGER "_sql + tds::quoteOwnerName(tr->Owner(), tr->Name()));
      },
      [core, t](const std::shared_ptr<Trigger> &tr) {
        // CREATE TRIGGER must open its batch; the text is the user's whole statement.
        if (tr->Text().trimmed().isEmpty())
          throw Error(kErrInvalidArgument, QStringLiteral("The trigger has no text"));
        core->runIn(t.db, tds::Sql::fromUserBatch(tr->Text()));
      });
}

Collection<Key> &Table::Keys() {
  bindParts();
  return keys_;
}

Collection<Index> &Table::Indexes() {
  bindParts();
  return indexes_;
}

Collection<Check> &Table::Checks() {
  bindParts();
  return checks_;
}

Collection<Trigger> &Table::Triggers() {
  bindParts();
  return triggers_;
}

QueryResultsPtr Table::EnumReferencingKeys() const {
  tds::ResultSet set;
  const auto col = resultColumn;
  set.columns = {col("RefTable", tds::SqlType::NVarChar), col("KeyName", tds::SqlType::NVarChar),
                 col("Enabled", tds::SqlType::Bit), col("TableID", tds::SqlType::Int),
                 col("Owner", tds::SqlType::NVarChar), col("Name", tds::SqlType::NVarChar)};
  const tds::Sql sql = "SELECT o.id AS TableID, u.name AS Owner, o.name AS Name, k.name AS KeyName\n"
                       "FROM dbo.sysreferences r\n"
                       "INNER JOIN dbo.sysobjects k ON k.id = r.constid\n"
                       "INNER JOIN dbo.sysobjects o ON o.id = r.fkeyid\n"
                       "INNER JOIN dbo.sysusers u ON u.uid = o.uid\n"
                       "WHERE r.rkeyid = "_sql +
                       tds::Sql::number(ID()) + "\nORDER BY u.name, o.name, k.name"_sql;
  const tds::BatchResult r = core_->runIn(db_, sql);
  if (!r.sets.isEmpty())
    for (const QVariantMap &row : toMaps(r.sets.first())) {
      const QString owner = row.value(QStringLiteral("Owner")).toString().trimmed();
      const QString name = row.value(QStringLiteral("Name")).toString().trimmed();
      set.rows.append({tds::quoteOwnerName(owner, name).text(), row.value(QStringLiteral("KeyName")).toString().trimmed(),
                       true, row.value(QStringLiteral("TableID")).toLongLong(), owner, name});
    }
  return std::make_shared<QueryResults>(QList<tds::ResultSet>{set});
}

} // namespace SQLDMO
