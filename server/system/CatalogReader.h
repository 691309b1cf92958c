#pragma once
// What the catalog procedures read of the caller's current database, through
// the caller's session: each kind of row read when first asked for and kept
// for the call. A procedure about one object reads that object's own rows
// (found by name or id: its columns, indexes, constraints, the foreign keys
// from or to it); only a procedure that lists the whole database reads whole
// tables (allObjects, readAllColumns, allReferences). systypes is small and
// read whole.
//
// A read that fails sends its error to the call's sink; ok() turns false and
// what was asked for reads as empty.

#include "ProcSupport.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace septima::srv::procs {

struct Obj {
  int64_t id = 0, uid = 0, parent = 0, status = 0;
  std::string name, xtype, owner;
  Value crdate;
};
struct Col {
  int64_t id = 0, colid = 0, xtype = 0, xusertype = 0, length = 0, prec = 0, scale = 0, status = 0, colstat = 0,
          cdefault = 0, domain = 0, number = 0;
  std::string name, autoval;
  bool nullable = false, computed = false, output = false;
  bool identity() const { return status & 128; }
};
struct Type {
  std::string name, owner;
  int64_t xtype = 0, xusertype = 0, length = 0, prec = 0, scale = 0, tdefault = 0, domain = 0;
  bool allowNulls = true;
};
struct Index {
  int64_t id = 0, indid = 0, status = 0, groupid = 1;
  std::string name;
  std::vector<int64_t> keys; // colids by keyno
};
struct Cns {
  int64_t constid = 0, id = 0, colid = 0, status = 0;
};
struct Ref {
  int64_t constid = 0, fkeyid = 0, rkeyid = 0, rkeyindid = 0;
  std::vector<std::pair<int64_t, int64_t>> keys; // (fkey colid, rkey colid) by keyno
};
struct Protect {
  int64_t id = 0, uid = 0, action = 0, type = 0, grantor = 0;
  Value columns;
};

class CatalogReader {
public:
  explicit CatalogReader(Call &c) : c_(c) {}

  bool ok() const { return ok_; }
  const std::string &database();
  const std::string &userName();

  // ---- objects
  const Obj *object(int64_t id);
  std::string objectName(int64_t id);
  // The object a name given to a procedure stands for: [db.][owner.]name in
  // this database; an unqualified name is the caller's own object, else dbo's.
  // nullptr when there is none; the error for a foreign database is sent here.
  const Obj *resolve(std::string_view text, bool *foreignDb = nullptr);
  // The same, with the error sent when there is none (15250, 15009).
  const Obj *required(std::string_view text);
  // Top-level objects (constraints and triggers too) by name and owner ("" = own, else dbo).
  const Obj *find(std::string_view name, std::string_view owner);
  // The objects of that name (whatever their owner), by id.
  std::vector<const Obj *> named(std::string_view name);
  // The objects whose name matches a LIKE pattern (every object without one), by id.
  std::vector<const Obj *> matching(const std::optional<std::string> &pattern);
  // The objects that belong to a table (constraints, defaults, triggers), by id.
  std::vector<const Obj *> childrenOf(int64_t id);
  // Every object of the database, by id.
  const std::map<int64_t, Obj> &allObjects();
  int notFound(std::string_view text);

  // ---- an object's rows
  const std::vector<Col> &columnsOf(int64_t id);
  std::string columnName(int64_t id, int64_t colid);
  std::string keyList(int64_t id, const std::vector<int64_t> &colids);
  // Reads the columns of many objects at once (whole syscolumns for many).
  void readColumns(const std::vector<const Obj *> &objects);
  // Every object's columns, by object id.
  const std::map<int64_t, std::vector<Col>> &readAllColumns();
  const std::vector<Index> &indexesOf(int64_t id);
  const Index *indexOf(int64_t id, int64_t indid);
  // The sysconstraints row of a table's constraint.
  const Cns *constraintOf(int64_t table, int64_t constid);
  // The foreign keys from or to a table, by constraint id.
  std::vector<const Ref *> referencesOf(int64_t table);
  const std::map<int64_t, Ref> &allReferences();
  // The text kept for an object (a default's or a check's expression).
  std::string objectText(int64_t id);
  // A default's expression: bound defaults keep their whole CREATE DEFAULT text.
  std::string defaultText(int64_t id);
  std::string fileGroup(int64_t groupid);

  // ---- types (systypes, whole)
  const std::vector<Type> &types();
  const Type *typeByUser(int64_t xusertype);
  // The system type a column or type is stored as.
  std::string baseTypeName(int64_t xtype);
  std::string typeName(const Col &k);

  // ---- whole tables read as they are
  std::optional<std::vector<std::pair<int64_t, int64_t>>> dependsRows();
  // The permissions on one object, or every one.
  std::optional<std::vector<Protect>> protects(std::optional<int64_t> id);
  std::optional<std::map<int64_t, std::string>> userNames();

private:
  std::optional<QueryResult> run(std::string_view sql, const QueryParams &params = {});
  std::vector<const Obj *> readObjects(const std::string &where, const QueryParams &params);
  void keepColumns(const QueryResult &r);
  void keepReferences(const QueryResult &refs, const QueryResult &keys);

  Call &c_;
  bool ok_ = true;
  std::string db_;
  std::optional<std::string> user_;
  std::map<int64_t, Obj> objects_;
  std::set<int64_t> missing_;         // ids read and not found
  std::set<std::string> namesRead_;   // lower-case names looked up
  bool allObjects_ = false;
  std::map<int64_t, std::vector<Col>> columns_;
  bool allColumns_ = false;
  std::map<int64_t, std::vector<Index>> indexes_;
  std::map<int64_t, std::map<int64_t, Cns>> constraints_; // by table, then constraint
  std::map<int64_t, Ref> references_;
  std::set<int64_t> referencesRead_; // tables
  bool allReferences_ = false;
  std::optional<std::vector<Type>> types_;
};

inline bool isTable(const Obj &o) { return o.xtype == "U" || o.xtype == "S"; }

// LIKE with %, _ and [sets], ignoring case as the server's collation does.
bool likeMatch(std::string_view s, std::string_view pattern);

} // namespace septima::srv::procs
