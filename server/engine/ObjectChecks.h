#pragma once
// The rights a statement needs on the objects it names: object permissions,
// ownership chains through procedures, triggers and views, and the owner an
// object made takes.

#include "ExecContext.h"

namespace septima::srv {

// An object a statement names, as its permissions are checked.
struct PermObject {
  std::string schema, dbName, name, ownerName, xtype;
  int dbid = 0, id = 0, ownerUid = 0;
};
struct ProcRef;

class ObjectChecks : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  // The table, view or procedure a name reaches, preferring the caller's own; nullopt when none.
  std::optional<PermObject> permObject(const sql::ObjectName &n);
  PermTarget target(const PermObject &o, int action);
  ColSet tableColids(const std::string &schema, int id);
  int chainOwner(const std::string &schema);
  void requirePermission(const sql::ObjectName &n, int action, const ColSet &need = {0});
  // Sysadmin, the server's own batches and temporary tables need no check.
  bool unchecked(const sql::ObjectName &n) const;
  void requireOnRef(const sql::TableRef &r, int action);
  void requireOnExpr(const sql::Expr &e);
  void requireOnSpec(const sql::QuerySpec &q);
  void requireOnSelect(const sql::SelectStmt &q);
  void requireExecute(const ProcRef &p);
  void requireInsideView(const sql::ObjectName &n);
  void requireOnViewTarget(const sql::ObjectName &view, int action);
  void qualifyForViewOwner(sql::TableRef &t, const std::string &schema, int viewOwner);
  void ownerForCreate(const std::string &schema, const sql::ObjectName &n);
  int takeCreateOwner(const std::string &schema);
  bool reaches(const std::string &schema, const sql::ObjectName &n);
  void requireOwnerRights(const std::string &schema, int id, const std::string &kind, const std::string &name);
  void requireOnRefExcept(const sql::TableRef &r, const sql::TableRef *target);

private:
  // The column names (lower case) the query being checked names anywhere, so
  // that a SELECT needs only the columns it reads; a * needs them all.
  struct Reads {
    std::set<std::string> names;
    bool star = false;
  };
  std::optional<Reads> reads_;
  ColSet readColids(const PermObject &o);
};

} // namespace septima::srv
