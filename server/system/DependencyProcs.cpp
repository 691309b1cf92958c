// sp_MSdependencies: what objects use, or are used by, others.

#include "CatalogProcs.h"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

namespace septima::srv::procs::catalog {

// Object types as the management objects number them.
constexpr int64_t kTypeUddt = 1, kTypeSystemTable = 2, kTypeView = 4, kTypeUserTable = 8, kTypeProcedure = 16,
                  kTypeDefault = 64, kTypeRule = 128, kTypeTrigger = 256;

int64_t dmoType(std::string_view xtype) {
  if (xtype == "U") return kTypeUserTable;
  if (xtype == "S") return kTypeSystemTable;
  if (xtype == "V") return kTypeView;
  if (xtype == "P") return kTypeProcedure;
  if (xtype == "D") return kTypeDefault;
  if (xtype == "R") return kTypeRule;
  if (xtype == "TR") return kTypeTrigger;
  return 0;
}

constexpr int64_t kFlagChildren = 0x40000, kFlagWithInput = 0x80000, kFlagFirstLevel = 0x100000, kFlagDriOnly = 0x200000,
                  kFlagEveryPath = 0x10000;

int spMsDependencies(ProcContext &ctx, const Args &in, ResultSink &sink) {
  Call c{ctx, sink, "sp_MSdependencies"};
  auto a = bindArgs(c, in, {"@objname", "@objtype", "@flags", "@objlist"});
  if (!a)
    return 1;
  const int64_t flags = argNumber(*a, 2).value_or(0x01fd);
  const int64_t mask = (flags & 0xffff) ? (flags & 0xffff) : 0x01fd;
  const auto objtype = argNumber(*a, 1);
  CatalogReader cat(c);
  // the whole graph is read: its paths go anywhere
  const auto &objects = cat.allObjects();
  const auto &columns = cat.readAllColumns();
  const auto &types = cat.types();
  const auto &references = cat.allReferences();
  if (!cat.ok())
    return 1;
  auto deps = (flags & kFlagDriOnly) ? std::optional<std::vector<std::pair<int64_t, int64_t>>>(std::in_place)
                                     : cat.dependsRows();
  if (!deps)
    return 1;
  // Nodes: objects by id; user types by -xusertype.
  auto typeNode = [](int64_t xusertype) { return -xusertype; };
  std::map<int64_t, std::set<int64_t>> parents, children;
  auto edge = [&](int64_t child, int64_t parent) {
    if (child == parent)
      return;
    parents[child].insert(parent);
    children[parent].insert(child);
  };
  for (const auto &[constid, f] : references)
    edge(f.fkeyid, f.rkeyid);
  if (!(flags & kFlagDriOnly)) {
    for (auto [id, depid] : *deps)
      edge(id, depid);
    for (const auto &[oid, o] : objects)
      if (o.xtype == "TR" && o.parent)
        edge(o.id, o.parent);
    for (const auto &[id, cols] : columns) {
      const Obj *o = cat.object(id);
      if (!o || !(isTable(*o) || o->xtype == "V" || o->xtype == "P"))
        continue;
      for (const auto &k : cols) {
        if (k.xusertype > 256)
          edge(id, typeNode(k.xusertype));
        // defaults and rules bound to the column itself (not a constraint's default)
        if (k.domain && cat.object(k.domain))
          edge(id, k.domain);
        if (k.cdefault) {
          const Obj *d = cat.object(k.cdefault);
          if (d && d->parent == 0)
            edge(id, k.cdefault);
        }
      }
    }
    for (const auto &t : types)
      if (t.xusertype > 256) {
        if (t.tdefault)
          edge(typeNode(t.xusertype), t.tdefault);
        if (t.domain)
          edge(typeNode(t.xusertype), t.domain);
      }
  }
  auto nodeType = [&](int64_t node) -> int64_t {
    if (node < 0)
      return kTypeUddt;
    const Obj *o = cat.object(node);
    return o ? dmoType(o->xtype) : 0;
  };
  auto nodeName = [&](int64_t node) -> std::pair<std::string, std::string> {
    if (node < 0) {
      auto t = cat.typeByUser(-node);
      return t ? std::make_pair(t->name, t->owner) : std::make_pair(std::string(), std::string());
    }
    const Obj *o = cat.object(node);
    return o ? std::make_pair(o->name, o->owner) : std::make_pair(std::string(), std::string());
  };
  const auto &links = (flags & kFlagChildren) ? children : parents;
  std::vector<std::pair<int64_t, int64_t>> found; // (node, level)
  auto given = argText(*a, 0);
  std::vector<int64_t> starts;
  if (given) {
    int64_t start = 0;
    auto typeNamed = [&](const std::string &text) {
      auto parts = splitObjectName(text);
      for (const auto &t : types)
        if (t.xusertype > 256 && iequals(t.name, parts.back()))
          return typeNode(t.xusertype);
      return int64_t(0);
    };
    if (objtype && *objtype == kTypeUddt) {
      start = typeNamed(*given);
    } else {
      bool foreign = false;
      const Obj *o = cat.resolve(*given, &foreign);
      if (foreign)
        return 1;
      start = o ? o->id : objtype ? 0 : typeNamed(*given);
    }
    if (!start)
      return cat.notFound(*given);
    starts.push_back(start);
  } else if (objtype) {
    // every object of that type is an input
    for (const auto &[oid, o] : objects)
      if (dmoType(o.xtype) & *objtype)
        starts.push_back(o.id);
    if (*objtype & kTypeUddt)
      for (const auto &t : types)
        if (t.xusertype > 256)
          starts.push_back(typeNode(t.xusertype));
  }
  if (given || objtype) {
    std::map<int64_t, int64_t> level;
    for (auto st : starts)
      level[st] = 0;
    std::vector<int64_t> frontier = starts;
    for (int64_t depth = 1; !frontier.empty(); ++depth) {
      std::vector<int64_t> next;
      for (auto n : frontier) {
        auto it = links.find(n);
        if (it == links.end())
          continue;
        for (auto m : it->second) {
          if (level.count(m)) {
            if ((flags & kFlagEveryPath) && level[m] != 0)
              found.emplace_back(m, depth);
            continue;
          }
          level[m] = depth;
          next.push_back(m);
          found.emplace_back(m, depth);
        }
      }
      if (flags & kFlagFirstLevel)
        break;
      frontier = std::move(next);
    }
    if (flags & kFlagWithInput)
      for (auto st : starts)
        found.emplace_back(st, 0);
  } else {
    // every object, in an order that creates what others use first
    std::set<int64_t> nodes;
    for (const auto &[oid, o] : objects)
      if (nodeType(o.id) && o.xtype != "S")
        nodes.insert(o.id);
    for (const auto &t : types)
      if (t.xusertype > 256)
        nodes.insert(typeNode(t.xusertype));
    std::map<int64_t, int64_t> depthOf;
    std::function<int64_t(int64_t, std::set<int64_t> &)> depth = [&](int64_t n, std::set<int64_t> &path) -> int64_t {
      if (auto it = depthOf.find(n); it != depthOf.end())
        return it->second;
      int64_t d = 1;
      path.insert(n);
      if (auto it = parents.find(n); it != parents.end())
        for (auto p : it->second)
          if (!path.count(p) && nodes.count(p))
            d = std::max(d, depth(p, path) + 1);
      path.erase(n);
      return depthOf[n] = d;
    };
    for (auto n : nodes) {
      std::set<int64_t> path;
      found.emplace_back(n, depth(n, path));
    }
  }
  struct Out {
    std::tuple<int64_t, int64_t, std::string, std::string> key;
    std::vector<Value> values;
  };
  std::vector<Out> out;
  for (auto [node, lvl] : found) {
    const int64_t t = nodeType(node);
    if (!t || !(t & mask))
      continue;
    auto [name, owner] = nodeName(node);
    out.push_back({{lvl, t, lowerAscii(owner), lowerAscii(name)}, {t, name, owner, lvl}});
  }
  std::sort(out.begin(), out.end(), [](const Out &x, const Out &y) { return x.key < y.key; });
  std::vector<std::vector<Value>> rows;
  for (auto &o : out)
    rows.push_back(std::move(o.values));
  sendResult(sink,
             {smallintColumn("oType"), sysnameColumn("oObjName"), sysnameColumn("oOwner"), smallintColumn("oSequence")},
             rows);
  return 0;
}

} // namespace septima::srv::procs::catalog
