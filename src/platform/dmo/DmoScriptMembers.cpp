// The Script members of the library's objects and Database::ScriptTransfer:
// each finds its object in the catalog model and hands it to the generator.

#include "DmoCatalogLoader.h"
#include "DmoDatabase.h"
#include "DmoScriptGenerator.h"
#include "SqlQuote.h"

#include <functional>

namespace SQLDMO {

namespace {

// An object listed earlier that is gone by the time it is scripted.
Error vanished(const QString &kind, const QString &name, const QString &db) {
  return Error(kErrNotFound, QStringLiteral("The %1 %2 no longer exists in database %3").arg(kind, name, tds::quoteName(db).text()));
}

// An object of the model, or the error that it is gone.
template <class T>
const T &found(const T *object, const char *kind, const QString &name, const QString &db) {
  if (!object)
    throw vanished(QLatin1String(kind), name, db);
  return *object;
}

// What one object's script needs: its database's model, the generator, and
// the text written to the file when one is given.
using Scripter = std::function<QString(const catalog::DatabaseModel &, const ScriptGenerator &)>;

QString scriptFromModel(const CorePtr &core, const QString &db, qint64 objectId, int sections, qint64 scriptType,
                        const QString &file, qint64 script2Type, const Scripter &script) {
  const std::shared_ptr<CatalogLoader> loader = catalogFor(core, db, objectId);
  return finishScript(script(loader->model(sections), ScriptGenerator(scriptType, script2Type)), file, scriptType, script2Type);
}

// One schema object of a transfer, by kind.
QString scriptKind(qint32 kind, const catalog::DatabaseModel &m, const QString &owner, const QString &name,
                   const ScriptGenerator &g) {
  const QString q = tds::quoteOwnerName(owner, name).text();
  switch (kind) {
  case kTypeRule: return g.rule(found(m.rule(owner, name), "rule", q, m.name));
  case kTypeDefault: return g.defaultObject(found(m.defaultObject(owner, name), "default", q, m.name));
  case kTypeUserDefinedDatatype:
    return g.userType(found(m.userType(name), "user-defined data type", tds::quoteName(name).text(), m.name));
  case kTypeUserTable: return g.table(m, found(m.table(owner, name), "table", q, m.name));
  case kTypeView: return g.view(found(m.view(owner, name), "view", q, m.name));
  case kTypeStoredProcedure: return g.procedure(found(m.procedure(owner, name), "stored procedure", q, m.name));
  default: break;
  }
  const catalog::Table *t = nullptr;
  const catalog::Trigger &tr = found(m.trigger(owner, name, &t), "trigger", q, m.name);
  return g.trigger(*t, tr);
}

// The catalog sections a kind's script reads.
int sectionsOf(qint32 kind) {
  return kind == kTypeUserTable ? catalog::kSchema : kind == kTypeUserDefinedDatatype ? catalog::kTypes : catalog::kObjects;
}

} // namespace

QString Table::Script(qint64 scriptType, const QString &scriptFile, const QString &newName, qint64 script2Type) const {
  return scriptFromModel(core_, db_, ID(), catalog::kSchema, scriptType, scriptFile, script2Type,
                         [this, &newName](const catalog::DatabaseModel &m, const ScriptGenerator &g) {
                           return g.table(m, found(m.table(Owner(), Name()), "table", QualifiedName().text(), m.name), newName);
                         });
}

QString SchemaObject::scriptAs(qint32 type, qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  return scriptFromModel(core_, db_, ID(), catalog::kObjects, scriptType, scriptFile, script2Type,
                         [this, type](const catalog::DatabaseModel &m, const ScriptGenerator &g) {
                           return scriptKind(type, m, Owner(), Name(), g);
                         });
}

QString View::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  return scriptAs(kTypeView, scriptType, scriptFile, script2Type);
}

QString StoredProcedure::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  return scriptAs(kTypeStoredProcedure, scriptType, scriptFile, script2Type);
}

QString Trigger::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  return scriptAs(kTypeTrigger, scriptType, scriptFile, script2Type);
}

QString Rule::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  return scriptAs(kTypeRule, scriptType, scriptFile, script2Type);
}

QString Default::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  return scriptAs(kTypeDefault, scriptType, scriptFile, script2Type);
}

QString UserDefinedDatatype::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  return scriptFromModel(core_, db_, -1, catalog::kTypes, scriptType, scriptFile, script2Type,
                         [this](const catalog::DatabaseModel &m, const ScriptGenerator &g) {
                           return scriptKind(kTypeUserDefinedDatatype, m, QString(), Name(), g);
                         });
}

QString User::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  return scriptFromModel(core_, db_, -1, catalog::kPrincipals, scriptType, scriptFile, script2Type,
                         [this](const catalog::DatabaseModel &m, const ScriptGenerator &g) {
                           return g.user(found(m.user(Name()), "user", tds::quoteName(Name()).text(), m.name));
                         });
}

QString DatabaseRole::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  return scriptFromModel(core_, db_, -1, catalog::kPrincipals, scriptType, scriptFile, script2Type,
                         [this](const catalog::DatabaseModel &m, const ScriptGenerator &g) {
                           return g.role(found(m.role(Name()), "role", tds::quoteName(Name()).text(), m.name));
                         });
}

QString Login::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  for (const catalog::Login &l : loginsFor(core_))
    if (l.name.compare(Name(), Qt::CaseInsensitive) == 0)
      return finishScript(ScriptGenerator(scriptType, script2Type).login(l), scriptFile, scriptType, script2Type);
  throw Error(kErrNotFound, QStringLiteral("The login %1 no longer exists").arg(tds::quoteName(Name()).text()));
}

QString Database::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  const int sections = catalog::kStorage | ((scriptType & kScriptDatabasePermissions) ? catalog::kPrincipals : 0);
  return scriptFromModel(core_, Name(), -1, sections, scriptType, scriptFile, script2Type,
                         [this](const catalog::DatabaseModel &m, const ScriptGenerator &g) {
                           if (m.files.isEmpty())
                             throw Error(kErrNotFound, QStringLiteral("The database %1 no longer exists").arg(tds::quoteName(Name()).text()));
                           return g.database(m);
                         });
}

QString Database::ScriptTransfer(const Transfer &transfer, qint32 mode, const QString &scriptFile) const {
  if (mode != 2)
    throw Error(kErrInvalidArgument, QStringLiteral("Only one-file transfer scripts are written (mode 2)"));
  const ScriptGenerator g(transfer.ScriptType, transfer.Script2Type);
  // A few objects are read one by one; many, or an open run, read the
  // whole database once.
  constexpr int kOneByOne = 16;
  std::optional<ScriptRun> run;
  if (core_->scriptCache || transfer.Objects().size() > kOneByOne)
    run.emplace(core_);

  // Rules and defaults before the types bound to them, types before tables,
  // tables before what reads them.
  static const qint32 order[] = {kTypeRule, kTypeDefault, kTypeUserDefinedDatatype, kTypeUserTable,
                                 kTypeView, kTypeStoredProcedure, kTypeTrigger};
  for (const Transfer::Item &item : transfer.Objects())
    if (std::find(std::begin(order), std::end(order), item.type) == std::end(order))
      throw Error(kErrInvalidArgument, QStringLiteral("Objects of type %1 are not transferred").arg(item.type));
  ScriptBuilder out;
  QStringList missing;
  for (const qint32 kind : order)
    for (const Transfer::Item &item : transfer.Objects()) {
      if (item.type != kind)
        continue;
      const QString owner = unbracket(item.owner), name = unbracket(item.name);
      const QString q = tds::quoteOwnerName(owner, name).text();
      try {
        qint64 id = -1;
        if (!run && kind != kTypeUserDefinedDatatype) {
          const auto rows = core_->rowsIn(Name(), QStringLiteral("script_object_id"),
                                          {{QStringLiteral("name"), q}});
          id = rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("ID")).toLongLong();
          if (id <= 0)
            throw vanished(QStringLiteral("object"), q, Name());
        }
        out.append(scriptKind(kind, catalogFor(core_, Name(), run ? 0 : id)->model(sectionsOf(kind)), owner, name, g));
      } catch (const Error &e) {
        if (e.Number() != kErrNotFound)
          throw;
        missing << q;
      }
    }
  const QString text = finishScript(out.text(), scriptFile, transfer.ScriptType, transfer.Script2Type);
  if (!missing.isEmpty())
    throw Error(kErrNotFound, QStringLiteral("These objects no longer exist in database %1: %2")
                                  .arg(tds::quoteName(Name()).text(), missing.join(QStringLiteral(", "))));
  return text;
}

} // namespace SQLDMO
