#pragma once
// EXEC and RPC: a T-SQL procedure's body run with its parameters bound, an
// engine-native procedure (NativeProcs.h), or a procedure of the procedures
// layer (server/system) through the session's procedure context.

#include "ExecContext.h"

#include <functional>
#include <map>
#include <set>

#include "ProcContextImpl.h"
#include "Procedures.h"

namespace septima::srv {

struct CallArg {
  std::string name;           // @p when named
  std::optional<Value> value; // empty: DEFAULT or not given
  std::optional<TypeDesc> type; // the value's type when known
  bool output = false;
  std::string var;            // the caller's variable for OUTPUT
};

// A body run as a procedure of its own: @@NESTLEVEL one deeper, its name
// and id on messages, its own variables and DECLAREs; the caller's come back
// when it ends.
class ProcedureFrame {
public:
  ProcedureFrame(ExecContext &x, std::map<std::string, Variable> vars, const std::string &name, int id);
  ~ProcedureFrame();
  ProcedureFrame(const ProcedureFrame &) = delete;
  ProcedureFrame &operator=(const ProcedureFrame &) = delete;

private:
  ExecContext &x_;
  std::map<std::string, Variable> callerVars_;
  std::set<const sql::VarDecl *> callerDeclared_;
  std::string callerProc_;
  int callerProcId_, callerLine_;
};

class Calls : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void exec(sql::ExecStmt &e);
  // An RPC request: the parameters become variables of an EXEC of the procedure.
  void rpc(const RpcRequest &rpc);

  // The variables a body starts with: each parameter takes its argument
  // (values[argOf[k]]) or its default; missing(k) is told of one that has
  // neither (it throws, or lets it start as NULL). Defaults see none of the
  // caller's variables.
  std::map<std::string, Variable> parameterScope(const std::vector<sql::ProcParam> &params,
                                                              const std::string &schema, const std::vector<int> &argOf,
                                                              const std::vector<std::optional<Value>> &values,
                                                              const std::function<void(size_t)> &missing,
                                                              const std::vector<std::optional<TypeDesc>> &types = {});
  // The temporary tables of the session; those made by a body since `before` go with it.
  std::set<std::string> tempTables();
  void dropTempTablesSince(const std::set<std::string> &before);
  // The end of an EXEC: its return status (into @status too) and DONEPROC.
  void endCall(const std::string &statusVar, int status, bool error);
  // OUTPUT values back into the caller's variables.
  void assignOutput(const std::string &variable, const Value &value, const std::optional<TypeDesc> &from = std::nullopt);

private:
  bool nativeOrUserProcedure(sql::ExecStmt &e, const std::string &qualified);
  int callProcedure(const ProcRef &p, int number, std::vector<CallArg> &args,
                    std::vector<std::pair<size_t, Variable>> &outs);
  int enterProcedureDatabase(const sql::ExecStmt &e, const std::string &qualified);
  void serverProcedure(const NamedProc &xp, sql::ExecStmt &e);
  static TypeDesc rpcType(const ColumnInfo &c);
  static Value storedFromWire(const Value &v);
};

} // namespace septima::srv
