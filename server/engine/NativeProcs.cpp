#include "NativeProcs.h"

#include "BoundObjects.h"
#include "ExecuteSql.h"
#include "ObjectInfo.h"
#include "Views.h"

namespace septima::srv {

namespace {

const NativeProc kNative[] = {
    {"sp_addtype", handler<&BoundObjects::addType>, kForAnyone},
    {"sp_bindefault", handler<&BoundObjects::bindDefault>, kChecksInside}, // the table's or type's owner
    {"sp_bindrule", handler<&BoundObjects::bindRule>, kChecksInside},
    {"sp_depends", handler<&ObjectInfo::depends>, kForAnyone},
    {"sp_droptype", handler<&BoundObjects::dropType>, kChecksInside},
    {"sp_executesql", handler<&ExecuteSql::run>, kForAnyone},
    {"sp_helptext", handler<&ObjectInfo::helpText>, kForAnyone},
    {"sp_refreshview", handler<&Views::refresh>, kChecksInside}, // the view's owner, db_owner, db_ddladmin
    {"sp_unbindefault", handler<&BoundObjects::unbindDefault>, kChecksInside},
    {"sp_unbindrule", handler<&BoundObjects::unbindRule>, kChecksInside},
};

} // namespace

const NativeProc *findNativeProcedure(std::string_view name) {
  for (const auto &p : kNative)
    if (iequals(p.name, name)) return &p;
  return nullptr;
}

} // namespace septima::srv
