// Keys, indexes, checks and triggers of a table.

#include "DmoSchemaObjects.h"
#include "SqlQuote.h"

#include <QHash>
#include <QRegularExpression>

namespace SQLDMO {

namespace {

QStringList bracketed(const QStringList &names) {
  QStringList out;
  for (const QString &n : names)
    out << tds::quoteName(n);
  return out;
}

// ALTER TABLE ... CHECK | NOCHECK CONSTRAINT [name]
void setConstraintChecked(const CorePtr &core, const TableRef &t, const QString &name, bool checked) {
  core->runIn(t.db, QStringLiteral("ALTER TABLE %1 %2 CONSTRAINT %3")
                        .arg(t.qualified(), checked ? QStringLiteral("CHECK") : QStringLiteral("NOCHECK"), tds::quoteName(name)));
}

void dropConstraint(const CorePtr &core, const TableRef &t, const QString &name) {
  core->runIn(t.db, QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2").arg(t.qualified(), tds::quoteName(name)));
}

// Index key columns by index id.
QHash<int, QStringList> indexColumns(const CorePtr &core, const QString &db, qint64 tableId) {
  QHash<int, QStringList> out;
  for (const QVariantMap &r : core->rows(QStringLiteral("index_columns"), {{QStringLiteral("db"), db}, {QStringLiteral("id"), tableId}}))
    out[r.value(QStringLiteral("IndId")).toInt()] << r.value(QStringLiteral("Name")).toString().trimmed();
  return out;
}

} // namespace

QString TableRef::qualified() const {
  return tds::quoteOwnerName(owner, name);
}

QString Key::ReferencedTable() const {
  if (Type() != 3 || str("RefName").isEmpty())
    return QString();
  return tds::quoteOwnerName(str("RefOwner"), str("RefName"));
}

static QString columnList(const QStringList &columns) {
  if (columns.isEmpty())
    throw Error(kErrInvalidArgument, QStringLiteral("No column given"));
  return QLatin1Char('(') + bracketed(columns).join(QStringLiteral(", ")) + QLatin1Char(')');
}

static QString withFillFactor(qint32 percent) {
  return percent > 0 && percent <= 100 ? QStringLiteral(" WITH FILLFACTOR = %1").arg(percent) : QString();
}

static QString onFileGroup(const QString &group) {
  return group.trimmed().isEmpty() ? QString() : QStringLiteral(" ON ") + tds::quoteName(group.trimmed());
}

static QString requireName(const QString &name) {
  if (name.trimmed().isEmpty())
    throw Error(kErrInvalidArgument, QStringLiteral("The name is empty"));
  return tds::quoteName(name.trimmed());
}

QString Key::AddSql(const TableRef &t) const {
  QString sql = QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 ").arg(t.qualified(), requireName(Name()));
  switch (Type()) {
  case 1:
  case 2:
    sql += Type() == 1 ? QStringLiteral("PRIMARY KEY") : QStringLiteral("UNIQUE");
    sql += Clustered() ? QStringLiteral(" CLUSTERED ") : QStringLiteral(" NONCLUSTERED ");
    sql += columnList(columns_) + withFillFactor(FillFactor()) + onFileGroup(FileGroup());
    return sql;
  case 3:
    if (str("RefName").isEmpty() || referenced_.size() != columns_.size())
      throw Error(kErrInvalidArgument, QStringLiteral("The foreign key's referenced table or columns are missing"));
    return sql + QStringLiteral("FOREIGN KEY ") + columnList(columns_) + QStringLiteral(" REFERENCES ") +
           tds::quoteOwnerName(str("RefOwner"), str("RefName")) + QLatin1Char(' ') + columnList(referenced_);
  default:
    throw Error(kErrInvalidArgument, QStringLiteral("Unknown key type %1").arg(Type()));
  }
}

QString Index::AddSql(const TableRef &t) const {
  const qint32 type = num("Status");
  QString sql = QStringLiteral("CREATE ");
  if (type & 2)
    sql += QStringLiteral("UNIQUE ");
  sql += (type & 16) ? QStringLiteral("CLUSTERED ") : QStringLiteral("NONCLUSTERED ");
  sql += QStringLiteral("INDEX %1 ON %2 %3").arg(requireName(Name()), t.qualified(), columnList(columns_));
  QStringList with;
  if (type & 256)
    with << QStringLiteral("PAD_INDEX");
  if (FillFactor() > 0 && FillFactor() <= 100)
    with << QStringLiteral("FILLFACTOR = %1").arg(FillFactor());
  if (type & 1)
    with << QStringLiteral("IGNORE_DUP_KEY");
  if (type & 16777216)
    with << QStringLiteral("STATISTICS_NORECOMPUTE");
  if (!with.isEmpty())
    sql += QStringLiteral(" WITH ") + with.join(QStringLiteral(", "));
  return sql + onFileGroup(FileGroup());
}

QString Check::AddSql(const TableRef &t) const {
  QString condition = text_.trimmed();
  if (condition.isEmpty())
    throw Error(kErrInvalidArgument, QStringLiteral("The check has no condition"));
  // The condition is the user's own T-SQL expression; it goes in parenthesised.
  return QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 CHECK %3(%4)")
      .arg(t.qualified(), requireName(Name()), ExcludeReplication() ? QStringLiteral("NOT FOR REPLICATION ") : QString(),
           condition);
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
  return bracketed(columns_).join(QLatin1Char(','));
}

QString Check::Text() const {
  if (!textRead_) {
    QString t;
    for (const QVariantMap &r : core_->rows(QStringLiteral("object_text"), {{QStringLiteral("db"), table_.db}, {QStringLiteral("id"), ID()}}))
      t += r.value(QStringLiteral("Text")).toString();
    text_ = t;
    textRead_ = true;
  }
  return text_;
}

void Check::SetChecked(bool checked) {
  setConstraintChecked(core_, table_, Name(), checked);
  row_[QStringLiteral("Disabled")] = checked ? 0 : 1;
}

void Trigger::Alter(const QString &text) {
  static const QRegularExpression firstWord(QStringLiteral("\\b(CREATE|ALTER)\\b"), QRegularExpression::CaseInsensitiveOption);
  QString sql = text;
  const auto m = firstWord.match(sql);
  if (m.hasMatch() && m.captured(1).compare(QLatin1String("CREATE"), Qt::CaseInsensitive) == 0)
    sql.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("ALTER"));
  core_->runIn(db_, sql);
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
          core->runIn(t.db, QStringLiteral("DROP INDEX %1.%2").arg(t.qualified(), tds::quoteName(i->Name())));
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
        core->runIn(t.db, QStringLiteral("DROP TRIGGER %1").arg(tds::quoteOwnerName(tr->Owner(), tr->Name())));
      },
      [core, t](const std::shared_ptr<Trigger> &tr) {
        // CREATE TRIGGER must open its batch; the text is the user's whole statement.
        if (tr->Text().trimmed().isEmpty())
          throw Error(kErrInvalidArgument, QStringLiteral("The trigger has no text"));
        core->runIn(t.db, tr->Text());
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

} // namespace SQLDMO
