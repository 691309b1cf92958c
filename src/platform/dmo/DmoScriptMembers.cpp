// The Script members of the library's objects and Database::ScriptTransfer:
// each finds its object in the catalog model and hands it to the generator.

#include "DmoCatalogLoader.h"
#include "DmoDatabase.h"
#include "DmoScriptGenerator.h"
#include "SqlQuote.h"

namespace SQLDMO {

namespace {

QString finish(const QString &text, const QString &file, qint64 scriptType, qint64 script2Type) {
  if (!file.isEmpty())
    writeScriptFile(file, text, scriptType, script2Type);
  return text;
}

// An object listed earlier that is gone by the time it is scripted.
Error vanished(const QString &kind, const QString &name, const QString &db) {
  return Error(kErrNotFound, QStringLiteral("The %1 %2 no longer exists in database %3").arg(kind, name, tds::quoteName(db)));
}

const catalog::DatabaseModel &modelOf(const CorePtr &core, const QString &db, qint64 objectId, int sections,
                             std::shared_ptr<CatalogLoader> &keep) {
  keep = catalogFor(core, db, objectId);
  return keep->model(sections);
}

QString scriptTable(const catalog::DatabaseModel &m, const QString &owner, const QString &name, const ScriptGenerator &g,
                    const QString &newName = QString()) {
  const catalog::Table *t = m.table(owner, name);
  if (!t)
    throw vanished(QStringLiteral("table"), tds::quoteOwnerName(owner, name), m.name);
  return g.table(m, *t, newName);
}

QString scriptView(const catalog::DatabaseModel &m, const QString &owner, const QString &name, const ScriptGenerator &g) {
  const catalog::View *v = m.view(owner, name);
  if (!v)
    throw vanished(QStringLiteral("view"), tds::quoteOwnerName(owner, name), m.name);
  return g.view(*v);
}

QString scriptProcedure(const catalog::DatabaseModel &m, const QString &owner, const QString &name, const ScriptGenerator &g) {
  const catalog::Procedure *p = m.procedure(owner, name);
  if (!p)
    throw vanished(QStringLiteral("stored procedure"), tds::quoteOwnerName(owner, name), m.name);
  return g.procedure(*p);
}

QString scriptTrigger(const catalog::DatabaseModel &m, const QString &owner, const QString &name, const ScriptGenerator &g) {
  const catalog::Table *t = nullptr;
  const catalog::Trigger *tr = m.trigger(owner, name, &t);
  if (!tr)
    throw vanished(QStringLiteral("trigger"), tds::quoteOwnerName(owner, name), m.name);
  return g.trigger(*t, *tr);
}

QString scriptRule(const catalog::DatabaseModel &m, const QString &owner, const QString &name, const ScriptGenerator &g) {
  const catalog::Module *r = m.rule(owner, name);
  if (!r)
    throw vanished(QStringLiteral("rule"), tds::quoteOwnerName(owner, name), m.name);
  return g.rule(*r);
}

QString scriptDefault(const catalog::DatabaseModel &m, const QString &owner, const QString &name, const ScriptGenerator &g) {
  const catalog::Module *d = m.defaultObject(owner, name);
  if (!d)
    throw vanished(QStringLiteral("default"), tds::quoteOwnerName(owner, name), m.name);
  return g.defaultObject(*d);
}

QString scriptUserType(const catalog::DatabaseModel &m, const QString &name, const ScriptGenerator &g) {
  const catalog::UserType *u = m.userType(name);
  if (!u)
    throw vanished(QStringLiteral("user-defined data type"), tds::quoteName(name), m.name);
  return g.userType(*u);
}

} // namespace

QString Table::Script(qint64 scriptType, const QString &scriptFile, const QString &newName, qint64 script2Type) const {
  std::shared_ptr<CatalogLoader> keep;
  const catalog::DatabaseModel &m = modelOf(core_, db_, ID(), catalog::kSchema, keep);
  return finish(scriptTable(m, Owner(), Name(), ScriptGenerator(scriptType, script2Type), newName), scriptFile, scriptType,
                script2Type);
}

QString View::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  std::shared_ptr<CatalogLoader> keep;
  const catalog::DatabaseModel &m = modelOf(core_, db_, ID(), catalog::kObjects, keep);
  return finish(scriptView(m, Owner(), Name(), ScriptGenerator(scriptType, script2Type)), scriptFile, scriptType, script2Type);
}

QString StoredProcedure::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  std::shared_ptr<CatalogLoader> keep;
  const catalog::DatabaseModel &m = modelOf(core_, db_, ID(), catalog::kObjects, keep);
  return finish(scriptProcedure(m, Owner(), Name(), ScriptGenerator(scriptType, script2Type)), scriptFile, scriptType,
                script2Type);
}

QString Trigger::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  std::shared_ptr<CatalogLoader> keep;
  const catalog::DatabaseModel &m = modelOf(core_, db_, ID(), catalog::kObjects, keep);
  return finish(scriptTrigger(m, Owner(), Name(), ScriptGenerator(scriptType, script2Type)), scriptFile, scriptType,
                script2Type);
}

QString Rule::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  std::shared_ptr<CatalogLoader> keep;
  const catalog::DatabaseModel &m = modelOf(core_, db_, ID(), catalog::kObjects, keep);
  return finish(scriptRule(m, Owner(), Name(), ScriptGenerator(scriptType, script2Type)), scriptFile, scriptType, script2Type);
}

QString Default::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  std::shared_ptr<CatalogLoader> keep;
  const catalog::DatabaseModel &m = modelOf(core_, db_, ID(), catalog::kObjects, keep);
  return finish(scriptDefault(m, Owner(), Name(), ScriptGenerator(scriptType, script2Type)), scriptFile, scriptType,
                script2Type);
}

QString UserDefinedDatatype::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  std::shared_ptr<CatalogLoader> keep;
  const catalog::DatabaseModel &m = modelOf(core_, db_, -1, catalog::kTypes, keep);
  return finish(scriptUserType(m, Name(), ScriptGenerator(scriptType, script2Type)), scriptFile, scriptType, script2Type);
}

QString User::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  std::shared_ptr<CatalogLoader> keep;
  const catalog::DatabaseModel &m = modelOf(core_, db_, -1, catalog::kPrincipals, keep);
  const catalog::User *u = m.user(Name());
  if (!u)
    throw vanished(QStringLiteral("user"), tds::quoteName(Name()), db_);
  return finish(ScriptGenerator(scriptType, script2Type).user(*u), scriptFile, scriptType, script2Type);
}

QString DatabaseRole::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  std::shared_ptr<CatalogLoader> keep;
  const catalog::DatabaseModel &m = modelOf(core_, db_, -1, catalog::kPrincipals, keep);
  const catalog::Role *r = m.role(Name());
  if (!r)
    throw vanished(QStringLiteral("role"), tds::quoteName(Name()), db_);
  return finish(ScriptGenerator(scriptType, script2Type).role(*r), scriptFile, scriptType, script2Type);
}

QString Login::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  for (const catalog::Login &l : loginsFor(core_))
    if (l.name.compare(Name(), Qt::CaseInsensitive) == 0)
      return finish(ScriptGenerator(scriptType, script2Type).login(l), scriptFile, scriptType, script2Type);
  throw Error(kErrNotFound, QStringLiteral("The login %1 no longer exists").arg(tds::quoteName(Name())));
}

QString Database::Script(qint64 scriptType, const QString &scriptFile, qint64 script2Type) const {
  std::shared_ptr<CatalogLoader> keep;
  const int sections = catalog::kStorage | ((scriptType & kScriptDatabasePermissions) ? catalog::kPrincipals : 0);
  const catalog::DatabaseModel &m = modelOf(core_, Name(), -1, sections, keep);
  if (m.files.isEmpty())
    throw Error(kErrNotFound, QStringLiteral("The database %1 no longer exists").arg(tds::quoteName(Name())));
  return finish(ScriptGenerator(scriptType, script2Type).database(m), scriptFile, scriptType, script2Type);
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
  ScriptBuilder out;
  QStringList missing;
  for (const qint32 kind : order)
    for (const Transfer::Item &item : transfer.Objects()) {
      if (item.type != kind)
        continue;
      const QString owner = unbracket(item.owner), name = unbracket(item.name);
      try {
        qint64 id = -1;
        if (!run && kind != kTypeUserDefinedDatatype) {
          const auto rows = core_->rowsIn(Name(), QStringLiteral("script_object_id"),
                                          {{QStringLiteral("name"), tds::quoteOwnerName(owner, name)}});
          id = rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("ID")).toLongLong();
          if (id <= 0)
            throw vanished(QStringLiteral("object"), tds::quoteOwnerName(owner, name), Name());
        }
        std::shared_ptr<CatalogLoader> keep;
        const catalog::DatabaseModel &m = modelOf(core_, Name(), run ? 0 : id, kind == kTypeUserTable ? catalog::kSchema
                                                                      : kind == kTypeUserDefinedDatatype ? catalog::kTypes
                                                                                                          : catalog::kObjects,
                                         keep);
        switch (kind) {
        case kTypeRule: out.append(scriptRule(m, owner, name, g)); break;
        case kTypeDefault: out.append(scriptDefault(m, owner, name, g)); break;
        case kTypeUserDefinedDatatype: out.append(scriptUserType(m, name, g)); break;
        case kTypeUserTable: out.append(scriptTable(m, owner, name, g)); break;
        case kTypeView: out.append(scriptView(m, owner, name, g)); break;
        case kTypeStoredProcedure: out.append(scriptProcedure(m, owner, name, g)); break;
        default: out.append(scriptTrigger(m, owner, name, g)); break;
        }
      } catch (const Error &e) {
        if (e.Number() != kErrNotFound)
          throw;
        missing << tds::quoteOwnerName(owner, name);
      }
    }
  const QString text = finish(out.text(), scriptFile, transfer.ScriptType, transfer.Script2Type);
  if (!missing.isEmpty())
    throw Error(kErrNotFound, QStringLiteral("These objects no longer exist in database %1: %2")
                                  .arg(tds::quoteName(Name()), missing.join(QStringLiteral(", "))));
  return text;
}

} // namespace SQLDMO
