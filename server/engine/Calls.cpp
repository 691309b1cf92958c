#include "Calls.h"

#include "BoundObjects.h"
#include "Catalog.h"
#include "CatalogRows.h"
#include "Convert.h"
#include "DatabaseAccess.h"
#include "NativeProcs.h"
#include "ObjectChecks.h"
#include "Tables.h"
#include "Translator.h"

namespace septima::srv {

using namespace sql;

void Calls::exec(ExecStmt &e) {
  if (!e.dynamic.empty()) {
    // the text whole, however long its parts made it
    Value v = x_.scalar(*e.dynamic[0], std::nullopt);
    std::string text = std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "";
    // the dynamic batch has its own variables
    Batch b = x_.parse(text);
    auto saved = std::move(s_.variables());
    s_.variables().clear();
    auto savedDeclared = std::move(x_.declared);
    x_.declared.clear();
    try {
      for (auto &st : b.statements) x_.runStatement(*st);
    } catch (...) {
      s_.variables() = std::move(saved);
      x_.declared = std::move(savedDeclared);
      throw;
    }
    s_.variables() = std::move(saved);
    x_.declared = std::move(savedDeclared);
    return;
  }
  std::string name = e.procedure.name.empty() ? e.procVariable : e.procedure.name;
  std::string qualified = e.procedure.name.empty() ? name : e.procedure.text();
  if (!e.procVariable.empty()) {
    Value v = s_.variables().count(lowerAscii(e.procVariable)) ? s_.variables()[lowerAscii(e.procVariable)].value : Value(Null{});
    if (auto t = std::get_if<std::string>(&v)) qualified = name = *t;
  }
  struct Back {
    SessionImpl &s;
    int db = 0;
    ~Back() {
      if (db) s.currentDbId = db;
    }
  } back{s_};
  back.db = enterProcedureDatabase(e, qualified);
  if (nativeOrUserProcedure(e, qualified)) return;
  const NamedProc *xp = findServerProcedure(qualified);
  if (!xp) throw SqlError(2812, "Could not find stored procedure '" + name + "'.");
  serverProcedure(*xp, e);
}

// EXEC of an engine-native or user procedure; false when the name is neither.
bool Calls::nativeOrUserProcedure(ExecStmt &e, const std::string &qualified) {
  ObjectName on = e.procedure;
  if (on.name.empty()) {
    auto parts = splitObjectName(qualified);
    on.name = parts.back();
    if (parts.size() >= 2) on.owner = parts[parts.size() - 2];
    if (parts.size() >= 3) on.database = parts[parts.size() - 3];
  }
  const std::string lname = lowerAscii(on.name);
  // db..sp_x runs in db already (exec)
  if (const NativeProc *native = findNativeProcedure(on.name)) {
    if (native->right.kind != ProcRight::Anyone && native->right.kind != ProcRight::Inside) {
      SessionProcContext ctx(s_);
      x_.flushPending();
      WatchSink watch(x_.sink());
      if (!holdsRight(ctx, native->right, native->name, watch)) {
        s_.outcome().lastError = watch.lastError;
        endCall(e.statusVar, 1, true);
        return true;
      }
    }
    native->run(x_, e);
    return true;
  }
  if ((lname.rfind("sp_", 0) == 0 || lname.rfind("xp_", 0) == 0) && findServerProcedure(qualified)) return false;
  auto p = Procedures(x_).findProcedure(on);
  if (!p) return false;
  std::vector<CallArg> args;
  for (auto &a : e.args) {
    CallArg c;
    c.name = a.name;
    c.output = a.output;
    if (a.value) {
      if (a.output && a.value->kind != ExprKind::Variable)
        throw SqlError(179, "Cannot use the OUTPUT option when passing a constant to a stored procedure.", 15);
      if (a.output) c.var = a.value->text;
      c.value = x_.scalar(*a.value, std::nullopt);
      c.type = Translator(s_).typeOf(*a.value, nullptr);
    }
    args.push_back(std::move(c));
  }
  std::vector<std::pair<size_t, Variable>> outs;
  int status = callProcedure(*p, e.procNumber, args, outs);
  for (auto &[i, v] : outs) assignOutput(args[i].var, v.value, v.type);
  endCall(e.statusVar, status, s_.outcome().lastError != 0);
  return true;
}

std::map<std::string, Variable> Calls::parameterScope(const std::vector<ProcParam> &params,
                                                                   const std::string &schema, const std::vector<int> &argOf,
                                                                   const std::vector<std::optional<Value>> &values,
                                                                   const std::function<void(size_t)> &missing,
                                                                   const std::vector<std::optional<TypeDesc>> &types) {
  auto saved = std::move(s_.variables());
  s_.variables().clear();
  try {
    for (size_t k = 0; k < params.size(); ++k) {
      auto &pp = params[k];
      auto t = BoundObjects(x_).paramType(schema, pp.type);
      if (!t) throw SqlError(2715, "Column or parameter #" + std::to_string(k + 1) + ": Cannot find data type " + pp.type.name + ".");
      Variable v{*t, Null{}};
      const int ai = argOf[k];
      if (ai >= 0 && values[size_t(ai)]) {
        v.value = *values[size_t(ai)];
        x_.coerceVar(v, size_t(ai) < types.size() ? types[size_t(ai)] : std::nullopt);
      } else if (pp.defaultValue) {
        v.value = x_.scalar(*pp.defaultValue, *t);
      } else {
        missing(k);
      }
      s_.variables()[lowerAscii(pp.name)] = std::move(v);
    }
  } catch (...) {
    s_.variables() = std::move(saved);
    throw;
  }
  auto scope = std::move(s_.variables());
  s_.variables() = std::move(saved);
  return scope;
}

std::set<std::string> Calls::tempTables() {
  std::set<std::string> names;
  if (s_.hasTempCatalog())
    for (auto &r : CatalogRows(x_).queryRows("SELECT name FROM temp.sysobjects WHERE rtrim(xtype) = 'U'")) names.insert(r[0]);
  return names;
}

void Calls::dropTempTablesSince(const std::set<std::string> &before) {
  SessionImpl::Mark shield(s_.shielded);
  for (auto &name : tempTables()) {
    if (before.count(name)) continue;
    DropStmt drop(StmtKind::DropTable);
    ObjectName on;
    on.name = name;
    drop.names.push_back(on);
    x_.flushPending();
    try {
      Tables(x_).drop(drop);
    } catch (const SqlError &) {
    }
    x_.discardPending();
  }
}

void Calls::assignOutput(const std::string &variable, const Value &value, const std::optional<TypeDesc> &from) {
  auto it = s_.variables().find(lowerAscii(variable));
  if (it == s_.variables().end()) return;
  it->second.value = value;
  x_.coerceVar(it->second, from);
}

void Calls::endCall(const std::string &statusVar, int status, bool error) {
  if (!statusVar.empty()) x_.variable(statusVar).value = int64_t(status);
  x_.flushPending();
  x_.sink().returnStatus(status);
  DoneInfo d;
  d.kind = DoneKind::DoneProc;
  d.error = error;
  x_.pushDone(d);
}

ProcedureFrame::ProcedureFrame(ExecContext &x, std::map<std::string, Variable> vars, const std::string &name,
                               int id)
    : x_(x) {
  SessionImpl &s = x.session();
  callerVars_ = std::move(s.variables());
  s.variables() = std::move(vars);
  // the body's DECLAREs are its own: a parse freed since may have left its addresses here
  callerDeclared_ = std::move(x.declared);
  x.declared.clear();
  callerProc_ = s.calls().procName;
  callerProcId_ = s.calls().procId;
  callerLine_ = x.line;
  ++s.calls().nestLevel;
  s.calls().procName = name;
  s.calls().procId = id;
}

ProcedureFrame::~ProcedureFrame() {
  SessionImpl &s = x_.session();
  x_.declared = std::move(callerDeclared_);
  --s.calls().nestLevel;
  s.calls().procName = callerProc_;
  s.calls().procId = callerProcId_;
  x_.line = callerLine_;
  s.variables() = std::move(callerVars_);
}

// Runs a procedure's body in a scope of its own; returns its status and
// the values of the OUTPUT parameters (index of the argument, value).
int Calls::callProcedure(const ProcRef &p, int number, std::vector<CallArg> &args, std::vector<std::pair<size_t, Variable>> &outs) {
  if (s_.calls().nestLevel >= 32)
    throw SqlError(217, "Maximum stored procedure nesting level exceeded (limit 32).", 16, true);
  ObjectChecks(x_).requireExecute(p);
  const ModuleSource src = moduleSource(s_, p.schema, p.id, number);
  if (src.text.empty()) throw SqlError(2812, "Could not find stored procedure '" + p.name + ";" + std::to_string(number) + "'.");
  // the body is read and run with the ANSI_NULLS and QUOTED_IDENTIFIER it was made with
  Batch b = x_.parse(src.text, src.quotedIdentifier);
  if (b.statements.empty() || (b.statements[0]->kind != StmtKind::CreateProc && b.statements[0]->kind != StmtKind::AlterProc))
    throw SqlError(2812, "Could not find stored procedure '" + p.name + "'.");
  auto &cp = static_cast<CreateProcStmt &>(*b.statements[0]);

  // bind arguments to parameters: positional first, then by name
  std::vector<int> argOf(cp.params.size(), -1);
  size_t positional = 0;
  bool named = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].name.empty()) {
      if (named)
        throw SqlError(119, "Must pass parameter number " + std::to_string(i + 1) +
                                " and subsequent parameters as '@name = value'. After the form '@name = value' has been used, all subsequent parameters must be passed in the form '@name = value'.", 15);
      if (positional >= cp.params.size())
        throw SqlError(8144, "Procedure " + p.name + " has too many arguments specified.");
      argOf[positional++] = int(i);
    } else {
      named = true;
      size_t k = 0;
      while (k < cp.params.size() && !iequals(cp.params[k].name, args[i].name)) ++k;
      if (k == cp.params.size())
        throw SqlError(8145, args[i].name + " is not a parameter for procedure " + p.name + ".");
      argOf[k] = int(i);
    }
  }

  std::vector<std::optional<Value>> values;
  std::vector<std::optional<TypeDesc>> types;
  for (auto &a : args) {
    values.push_back(a.value);
    types.push_back(a.type);
  }
  auto scope = parameterScope(cp.params, p.schema, argOf, values, [&](size_t k) {
    const int ai = argOf[k];
    if (!(ai >= 0 && cp.params[k].output && args[size_t(ai)].output))
      throw SqlError(201, "Procedure '" + p.name + "' expects parameter '" + cp.params[k].name + "', which was not supplied.");
  }, types);

  // the body runs in the procedure's database and with its own variables
  struct Database {
    SessionImpl &s;
    const int caller;
    ~Database() { s.currentDbId = caller; }
  } database{s_, s_.currentDbId};
  // system procedures and temporary ones run in the caller's database
  const bool systemProc = p.dbid == 1 && lowerAscii(p.name).rfind("sp_", 0) == 0;
  if (!systemProc && !isTemporaryName(p.name)) s_.currentDbId = p.dbid;
  ModuleOptions options(s_, src.ansiNulls, src.quotedIdentifier);
  ProcedureFrame frame(x_, std::move(scope), p.name, p.id);
  // temporary tables the procedure makes go away with it
  const std::set<std::string> tempBefore = tempTables();
  int status = 0;
  try {
    x_.runList(cp.body);
  } catch (const GotoSignal &g) {
    x_.message(133, 15, "A GOTO statement references the label '" + g.label + "' but the label has not been declared.");
    s_.outcome().lastError = 133;
  } catch (const ReturnSignal &r) {
    status = r.status;
  } catch (const LoopSignal &) {
  }
  dropTempTablesSince(tempBefore);
  for (size_t k = 0; k < cp.params.size(); ++k) {
    const int ai = argOf[k];
    if (ai < 0 || !cp.params[k].output || !args[size_t(ai)].output) continue;
    auto it = s_.variables().find(lowerAscii(cp.params[k].name));
    if (it != s_.variables().end()) outs.emplace_back(size_t(ai), it->second);
  }
  return status;
}

// EXEC db..sp_x: a system procedure runs in db, checked as USE checks it.
// Returns the caller's database to go back to afterwards (without telling
// the client), 0 when nothing changed.
int Calls::enterProcedureDatabase(const ExecStmt &e, const std::string &qualified) {
  std::string dbName = e.procedure.database, name = e.procedure.name;
  if (name.empty()) {
    auto parts = splitObjectName(qualified);
    name = parts.back();
    dbName = parts.size() >= 3 ? parts[parts.size() - 3] : std::string();
  }
  if (dbName.empty() || lowerAscii(name).rfind("sp_", 0) != 0) return 0;
  auto db = s_.engine().database(dbName);
  if (!db)
    throw SqlError(911, "Could not locate entry in sysdatabases for database '" + dbName +
                            "'. No entry found with that name. Make sure that the name is entered correctly.");
  const int caller = s_.currentDbId;
  if (db->dbid == caller) return 0;
  if (auto no = databaseUseRefusal(s_, db->dbid)) throw *no;
  s_.schemaOf(db->dbid);
  s_.currentDbId = db->dbid;
  return caller;
}

// An RPC request: the parameters become variables of an EXEC of the procedure.
void Calls::rpc(const RpcRequest &rpc) {
  auto e = std::make_unique<ExecStmt>();
  // owner.name, db.owner.name, [bracketed] parts
  const std::vector<std::string> parts = splitObjectName(rpc.procedure);
  e->procedure.parts = int(parts.size());
  e->procedure.name = parts.back();
  if (parts.size() >= 2) e->procedure.owner = parts[parts.size() - 2];
  if (parts.size() >= 3) e->procedure.database = parts[parts.size() - 3];
  std::vector<std::string> varNames;
  for (size_t i = 0; i < rpc.params.size(); ++i) {
    const auto &p = rpc.params[i];
    const std::string var = "@#rpc" + std::to_string(i);
    auto t = rpcType(p.type);
    Variable v{t, storedFromWire(p.value)};
    if (auto b = std::get_if<Bytes>(&p.value); b && p.type.type == SqlType::UniqueIdentifier && b->size() == 16)
      v.value = conv::formatGuid(*b);
    try {
      x_.coerceVar(v);
    } catch (const SqlError &) {
    }
    s_.variables()[var] = v;
    ExecArg a;
    a.name = p.name;
    a.output = p.output;
    a.value = std::make_unique<Expr>(ExprKind::Variable);
    a.value->text = var;
    e->args.push_back(std::move(a));
    varNames.push_back(var);
  }
  e->line = 1;
  bool ok = true;
  try {
    x_.runStatement(*e);
  } catch (const BatchAbort &) {
    if (s_.tranCount > 0 && x_.abortRollback) x_.rollbackAll();
    ok = false;
  } catch (const ReturnSignal &) {
  } catch (const LoopSignal &) {
  }
  if (ok) {
    for (size_t i = 0; i < rpc.params.size(); ++i) {
      if (!rpc.params[i].output) continue;
      auto &v = s_.variables()[varNames[i]];
      OutputParam op;
      op.name = rpc.params[i].name;
      op.type = rpc.params[i].type;
      op.value = x_.wireOf(v);
      x_.sink().returnValue(op);
    }
  }
}

TypeDesc Calls::rpcType(const ColumnInfo &c) {
  static const char *names[] = {"bit", "tinyint", "smallint", "int", "real", "float", "smallmoney", "money",
                                "smalldatetime", "datetime", "decimal", "numeric", "char", "varchar", "nchar", "nvarchar",
                                "text", "ntext", "binary", "varbinary", "image", "uniqueidentifier", "timestamp"};
  const size_t k = size_t(c.type);
  const char *n = k < std::size(names) ? names[k] : "varchar";
  const bool sized = c.type == SqlType::Char || c.type == SqlType::VarChar || c.type == SqlType::NChar ||
                     c.type == SqlType::NVarChar || c.type == SqlType::Binary || c.type == SqlType::VarBinary;
  const bool exact = c.type == SqlType::Decimal || c.type == SqlType::Numeric;
  const int maxLen = (c.type == SqlType::NChar || c.type == SqlType::NVarChar) ? 4000 : 8000;
  auto t = resolveType(n, sized ? std::clamp(c.length, 1, maxLen) : exact ? (c.precision ? c.precision : 18) : -1,
                       exact ? (c.precision ? c.precision : 18) : -1, exact ? c.scale : -1);
  return t ? *t : *resolveType("varchar", 8000, -1, -1);
}

Value Calls::storedFromWire(const Value &v) {
  if (auto dt = std::get_if<DateTimeValue>(&v)) return formatIso(datePartsFromDouble(dt->days + dt->ticks / 300.0 / 86400.0));
  if (auto d = std::get_if<DecimalValue>(&v)) return conv::formatDecimal(*d);
  return v;
}

void Calls::serverProcedure(const NamedProc &xp, ExecStmt &e) {
  SessionProcContext ctx(s_);
  std::vector<ProcArg> args;
  for (auto &a : e.args) {
    ProcArg p;
    p.name = a.name;
    p.output = a.output;
    if (!a.value) p.isDefault = true;
    else p.value = x_.scalar(*a.value, std::nullopt);
    args.push_back(std::move(p));
  }
  x_.flushPending();
  WatchSink watch(x_.sink());
  int status = runProcedure(ctx, xp, args, watch);
  for (auto &[i, v] : ctx.outputs) {
    if (i >= e.args.size() || !e.args[i].value || e.args[i].value->kind != ExprKind::Variable) continue;
    Value stored = v;
    if (auto dt = std::get_if<DateTimeValue>(&v)) stored = formatIso(datePartsFromDouble(dt->days + dt->ticks / 300.0 / 86400.0));
    assignOutput(e.args[i].value->text, stored);
  }
  s_.outcome().lastError = watch.lastError;
  endCall(e.statusVar, status, watch.lastError != 0);
}

} // namespace septima::srv
