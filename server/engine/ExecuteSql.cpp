#include "ExecuteSql.h"

#include "Calls.h"
#include "Translator.h"

namespace septima::srv {

using namespace sql;

// The declarations of sp_executesql's @params ("@a int, @b varchar(10) OUTPUT"),
// read as a procedure's parameter list is.
std::vector<ProcParam> ExecuteSql::executeSqlParams(const std::string &text) {
  bool blank = true;
  for (char c : text) blank = blank && std::isspace(static_cast<unsigned char>(c));
  if (blank) return {};
  auto bad = [&] { return SqlError(102, "The parameter list '" + text.substr(0, 200) + "' is not a list of parameter declarations.", 15); };
  Batch b = x_.parse("CREATE PROCEDURE sp_executesql_parameters " + text + "\nAS RETURN");
  if (b.statements.size() != 1 || b.statements[0]->kind != StmtKind::CreateProc) throw bad();
  auto &cp = static_cast<CreateProcStmt &>(*b.statements[0]);
  // nothing may follow the declarations but what was added here
  if (cp.number != 1 || cp.recompile || cp.encryption || cp.forReplication || cp.params.empty() || cp.body.size() != 1 ||
      cp.body[0]->kind != StmtKind::Return || static_cast<ReturnStmt &>(*cp.body[0]).value)
    throw bad();
  for (size_t i = 0; i < cp.params.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (iequals(cp.params[k].name, cp.params[i].name))
        throw SqlError(134, "The variable name '" + cp.params[i].name + "' has already been declared. Variable names must be unique within a query batch or stored procedure.", 15);
  return std::move(cp.params);
}

// sp_executesql @statement [, @params, @p1 = v1, ...]: the statement runs as
// a batch of its own whose variables are the declared parameters, bound
// from the remaining arguments; OUTPUT ones go back to the caller.
void ExecuteSql::run(ExecStmt &e) {
  const ExecArg *stmtArg = nullptr, *paramsArg = nullptr;
  std::vector<const ExecArg *> rest;
  bool named = false;
  for (size_t i = 0; i < e.args.size(); ++i) {
    const ExecArg &a = e.args[i];
    if (a.name.empty()) {
      if (named)
        throw SqlError(119, "Must pass parameter number " + std::to_string(i + 1) +
                                " and subsequent parameters as '@name = value'. After the form '@name = value' has been used, all subsequent parameters must be passed in the form '@name = value'.", 15);
      if (i == 0) stmtArg = &a;
      else if (i == 1) paramsArg = &a;
      else rest.push_back(&a);
      continue;
    }
    named = true;
    if (iequals(a.name, "@stmt") || iequals(a.name, "@statement")) stmtArg = &a;
    else if (iequals(a.name, "@params") || iequals(a.name, "@parameters")) paramsArg = &a;
    else rest.push_back(&a);
  }
  if (!stmtArg || !stmtArg->value)
    throw SqlError(201, "Procedure 'sp_executesql' expects parameter '@statement', which was not supplied.");
  // the statement and the declarations come as Unicode text
  auto unicodeText = [&](const ExecArg &a, const char *what) {
    Translator tr(s_);
    auto t = tr.typeOf(*a.value, nullptr);
    if (t && t->type != SqlType::NChar && t->type != SqlType::NVarChar && t->type != SqlType::NText)
      throw SqlError(214, std::string("Procedure sp_executesql takes parameter '") + what + "' only as ntext, nchar or nvarchar.");
    Value v = x_.scalar(*a.value, std::nullopt);
    return std::holds_alternative<std::string>(v) ? std::optional<std::string>(std::get<std::string>(v)) : std::nullopt;
  };
  const std::optional<std::string> text = unicodeText(*stmtArg, "@statement");
  std::string paramsText;
  if (paramsArg && paramsArg->value)
    if (auto t = unicodeText(*paramsArg, "@parameters")) paramsText = *t;
  std::vector<ProcParam> params = executeSqlParams(paramsText);

  // arguments to parameters: positional first, then by name
  std::vector<int> argOf(params.size(), -1);
  size_t positional = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i]->name.empty()) {
      if (positional >= params.size()) throw SqlError(8144, "Procedure sp_executesql has too many arguments specified.");
      argOf[positional++] = int(i);
      continue;
    }
    size_t k = 0;
    while (k < params.size() && !iequals(params[k].name, rest[i]->name)) ++k;
    if (k == params.size()) throw SqlError(8145, rest[i]->name + " is not a parameter for procedure sp_executesql.");
    argOf[k] = int(i);
  }
  std::vector<std::optional<Value>> values(rest.size());
  std::vector<std::optional<TypeDesc>> types(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    const ExecArg &a = *rest[i];
    if (a.output && (!a.value || a.value->kind != ExprKind::Variable))
      throw SqlError(179, "Cannot use the OUTPUT option when passing a constant to a stored procedure.", 15);
    if (a.value) {
      values[i] = x_.scalar(*a.value, std::nullopt);
      types[i] = Translator(s_).typeOf(*a.value, nullptr);
    }
  }
  auto scope = Calls(x_).parameterScope(params, s_.currentSchema(), argOf, values, [&](size_t k) {
    const int ai = argOf[k];
    if (!(ai >= 0 && rest[size_t(ai)]->output))
      throw SqlError(8178, "The parameterized query '(" + paramsText.substr(0, 100) + ")" + (text ? text->substr(0, 100) : "") +
                               "' needs parameter '" + params[k].name + "', which was not given.");
  }, types);
  if (s_.calls().nestLevel >= 32) throw SqlError(217, "Maximum stored procedure nesting level exceeded (limit 32).", 16, true);

  // the nested batch: its own variables, no procedure name on its messages,
  // and the caller's database back afterwards (the client told of it)
  std::vector<std::pair<const ExecArg *, Variable>> outs;
  {
    ProcedureFrame frame(x_, std::move(scope), "", 0);
    struct Database {
      ExecContext &x;
      const int caller;
      ~Database() {
        SessionImpl &s = x.session();
        if (s.currentDbId == caller) return;
        const std::string inner = s.currentDbName();
        s.currentDbId = caller;
        x.flushPending();
        x.sink().envChange(EnvKind::Database, s.currentDbName(), inner);
      }
    } database{x_, s_.currentDbId};
    const std::set<std::string> tempBefore = Calls(x_).tempTables();
    if (text) x_.runBody(*text);
    // temporary tables made inside go away with it
    const int64_t rowCount = s_.outcome().rowCount;
    const int lastError = s_.outcome().lastError;
    Calls(x_).dropTempTablesSince(tempBefore);
    s_.outcome().rowCount = rowCount;
    s_.outcome().lastError = lastError;
    for (size_t k = 0; k < params.size(); ++k) {
      const int ai = argOf[k];
      if (ai < 0 || !params[k].output || !rest[size_t(ai)]->output) continue;
      auto it = s_.variables().find(lowerAscii(params[k].name));
      if (it != s_.variables().end()) outs.emplace_back(rest[size_t(ai)], it->second);
    }
  }
  Calls calls(x_);
  for (auto &[a, v] : outs) calls.assignOutput(a->value->text, v.value, v.type);
  // the status is the error the statement ended with, 0 when none
  calls.endCall(e.statusVar, s_.outcome().lastError, s_.outcome().lastError != 0);
}

} // namespace septima::srv
