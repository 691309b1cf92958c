#include "clsDepen.h"

#include "SQLServer.h"
#include "WindowHost.h"
#include "bObjDmo2.h"
#include "fDepend.h"
#include "gServer.h"
#include "mainMod.h"

#include <QApplication>
#include <QMessageBox>

bool DependencyList::add(const QString &key, const cDepObj &row) {
  if (keys_.contains(key))
    return false;
  keys_.append(key);
  rows_.append(row);
  return true;
}

namespace {

void addEnumerated(const SQLDMO::QueryResultsPtr &qr, DependencyList &list) {
  if (!qr)
    return;
  for (int rs = 1; rs <= qr->ResultSets(); ++rs) {
    qr->SetCurrentResultSet(rs);
    for (int r = 1; r <= qr->Rows(); ++r) {
      cDepObj o;
      o.oSequence = qr->GetColumnLong(r, 4);
      o.oType = qr->GetColumnLong(r, 1);
      o.oName = qr->GetColumnString(r, 2);
      o.oOwner = qr->GetColumnString(r, 3);
      list.add(o.oOwner + QLatin1Char('.') + o.oName, o);
    }
  }
}

void addBoundTables(const SQLDMO::ColumnList &columns, DependencyList &list) {
  for (const auto &c : columns) {
    const SQLDMO::DBObject t = c->Parent();
    list.add(t.Owner + QLatin1Char('.') + t.Name, cDepObj{t.Name, t.Owner, 1, SQLDMO::kTypeUserTable});
  }
}

void addBoundTypes(const QList<SQLDMO::DBObject> &types, DependencyList &list) {
  for (const auto &t : types)
    list.add(t.Name, cDepObj{t.Name, t.Owner, 1, SQLDMO::kTypeUserDefinedDatatype});
}

} // namespace

qint32 clsDepen::ErrGetDependent(const QString &sDbName, const QString &sObjName, qint32 objType,
                                 DependencyList &collChild, DependencyList &collParent, QString &sErr,
                                 SQLDMO::Table *tb4Trig) {
  collChild = DependencyList();
  collParent = DependencyList();
  qint32 number = 0;
  sErr.clear();
  // Each step on its own: a failure is noted and the next one still runs.
  auto step = [&](const std::function<void()> &work) {
    try {
      work();
    } catch (const SQLDMO::Error &e) {
      number = e.Number();
      sErr = e.Description();
    } catch (const std::exception &e) {
      number = SQLDMO::kErrInvalidArgument;
      sErr = QString::fromUtf8(e.what());
    }
  };
  SQLDMO::SQLServer *srv = host::current()->server().get();
  auto notFound = [&] {
    throw SQLDMO::Error(SQLDMO::kErrNotFound, mainMod::GetText(982) + QStringLiteral(": ") + sObjName);
  };
  std::shared_ptr<SQLDMO::SchemaObject> object;
  switch (objType) {
  case Table:
  case StoredProcedure:
  case View:
  case Trigger:
    step([&] {
      if (!srv)
        throw SQLDMO::Error(SQLDMO::kErrNotConnected, mainMod::GetText(982));
      if (objType == Table)
        object = bObjDmo2::GetTable(srv, sDbName, sObjName);
      else if (objType == StoredProcedure)
        object = bObjDmo2::GetStoredProcedure(srv, sDbName, sObjName);
      else if (objType == View)
        object = bObjDmo2::GetView(srv, sDbName, sObjName);
      else if (tb4Trig)
        object = tb4Trig->Triggers().Item(bObjDmo2::NamePart(sObjName));
      else
        return; // a trigger without its table: both lists stay empty
      if (!object)
        notFound();
    });
    if (object) {
      step([&] { addEnumerated(object->EnumDependencies(0x40000), collChild); });
      step([&] { addEnumerated(object->EnumDependencies(0), collParent); });
    }
    break;
  case UserDefinedDatatype: {
    std::shared_ptr<SQLDMO::UserDefinedDatatype> type;
    step([&] {
      type = srv ? bObjDmo2::GetUserDatatype(srv, sDbName, sObjName) : nullptr;
      if (!type)
        notFound();
    });
    if (type) {
      step([&] { addBoundTables(type->ListBoundColumns(), collChild); });
      step([&] {
        if (!type->Default().isEmpty())
          collParent.add(type->DefaultOwner() + QLatin1Char('.') + type->Default(),
                         cDepObj{type->Default(), type->DefaultOwner(), 1, SQLDMO::kTypeDefault});
        if (!type->Rule().isEmpty())
          collParent.add(type->RuleOwner() + QLatin1Char('.') + type->Rule(),
                         cDepObj{type->Rule(), type->RuleOwner(), 1, SQLDMO::kTypeRule});
      });
    }
    break;
  }
  case Default:
  case Rule:
    step([&] {
      if (!srv)
        notFound();
      if (objType == Default) {
        auto d = bObjDmo2::GetDefault(srv, sDbName, sObjName);
        if (!d)
          notFound();
        step([&] { addBoundTables(d->ListBoundColumns(), collChild); });
        step([&] { addBoundTypes(d->ListBoundDatatypes(), collChild); });
      } else {
        auto r = bObjDmo2::GetRule(srv, sDbName, sObjName);
        if (!r)
          notFound();
        step([&] { addBoundTables(r->ListBoundColumns(), collChild); });
        step([&] { addBoundTypes(r->ListBoundDatatypes(), collChild); });
      }
    });
    break;
  default:
    break;
  }
  return number;
}

void clsDepen::ShowDependent(const QString &sDbName, const QString &sObjName, qint32 objType, QWidget *owner) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  DependencyList children, parents;
  QString err;
  const qint32 number = ErrGetDependent(sDbName, sObjName, objType, children, parents, err);
  QApplication::restoreOverrideCursor();
  if (number != 0) {
    QMessageBox::information(owner, mainMod::ExeBaseName(),
                             mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(number) +
                                 QStringLiteral(" - ") + err);
    return;
  }
  fDepend w(owner);
  w.Stuff_Exec(sObjName, children, parents);
  w.exec();
}
