#pragma once
// Defaults, rules and user data types: CREATE/DROP DEFAULT and RULE,
// sp_bindefault, sp_bindrule and their unbinding, sp_addtype and sp_droptype.

#include "ExecContext.h"

namespace septima::srv {

struct UserType {
  TypeDesc type;
  int xusertype = 0, usertype = 0;
  bool allowNulls = true;
  int tdefault = 0, domain = 0;
};

class BoundObjects : StatementFamily {
public:
  using StatementFamily::StatementFamily;

  void create(sql::CreateBoundStmt &cb);
  void drop(sql::DropStmt &d);
  std::vector<std::optional<std::string>> nativeArgs(sql::ExecStmt &e, const std::vector<const char *> &names, const char *proc, size_t required);
  void bindDefault(sql::ExecStmt &e) { bind(e, false, true); }
  void bindRule(sql::ExecStmt &e) { bind(e, true, true); }
  void unbindDefault(sql::ExecStmt &e) { bind(e, false, false); }
  void unbindRule(sql::ExecStmt &e) { bind(e, true, false); }
  // sp_bindefault / sp_bindrule / sp_unbindefault / sp_unbindrule
  void bind(sql::ExecStmt &e, bool rule, bool bind);
  void requireOwner(int ownerUid);
  void defaultFits(const std::string &schema, int defaultId, const TypeDesc &type);
  static std::optional<TypeDesc> typeFromText(const std::string &text);
  void addType(sql::ExecStmt &e);
  void dropType(sql::ExecStmt &e);
  std::optional<UserType> userType(const std::string &schema, const std::string &name);
  static void bindRuleVariable(sql::Expr &e, const std::string &column);
  std::optional<TypeDesc> paramType(const std::string &schema, const sql::TypeName &t);
};

} // namespace septima::srv
