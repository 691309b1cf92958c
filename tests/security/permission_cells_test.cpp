// How permission entries of one grantee and object become the cells of the
// permissions grid.

#include "DmoSchemaObjects.h"
#include "cPrivil.h"

#include <gtest/gtest.h>

namespace {

struct Entry {
  qint32 type;      // object type of the entry
  qint32 privilege; // bits
  bool granted;
  QStringList columns;
};

struct Case {
  const char *what;
  QList<Entry> entries;
  std::array<qint32, 6> cells; // SELECT INSERT UPDATE DELETE EXEC DRI
};

SQLDMO::Permission permission(const Entry &e) {
  SQLDMO::Permission p;
  p.Grantee = QStringLiteral("u");
  p.ObjectType = e.type;
  p.PrivilegeType = e.privilege;
  p.Granted = e.granted;
  p.PrivilegeColumns = e.columns;
  return p;
}

TEST(PermissionCells, EntriesBecomeCellStates) {
  const QStringList ab{QStringLiteral("a"), QStringLiteral("b")};
  const QStringList c{QStringLiteral("c")};
  const Case cases[] = {
      {"nothing", {}, {0, 0, 0, 0, 0, 0}},
      {"table select granted", {{8, 1, true, {}}}, {1, 0, 0, 0, 3, 0}},
      {"table insert denied", {{8, 2, false, {}}}, {0, 2, 0, 0, 3, 0}},
      {"table references granted", {{8, 32, true, {}}}, {0, 0, 0, 0, 3, 1}},
      {"view select granted: no EXEC, no DRI", {{4, 1, true, {}}}, {1, 0, 0, 0, 3, 3}},
      {"procedure executed", {{16, 16, true, {}}}, {3, 3, 3, 3, 1, 3}},
      {"procedure denied", {{16, 16, false, {}}}, {3, 3, 3, 3, 2, 3}},
      {"column select granted", {{8, 1, true, ab}}, {4, 0, 0, 0, 3, 0}},
      {"column update denied", {{8, 4, false, c}}, {0, 0, 5, 0, 3, 0}},
      {"column grant and column deny", {{8, 1, true, ab}, {8, 1, false, c}}, {9, 0, 0, 0, 3, 0}},
      {"whole grant then column deny", {{8, 1, true, {}}, {8, 1, false, c}}, {6, 0, 0, 0, 3, 0}},
      {"whole deny then column grant", {{8, 1, false, {}}, {8, 1, true, ab}}, {6, 0, 0, 0, 3, 0}},
      {"whole grants of several privileges", {{8, 1, true, {}}, {8, 8, false, {}}, {8, 2, true, {}}}, {1, 1, 0, 2, 3, 0}},
  };
  for (const Case &k : cases) {
    cPrivil row;
    for (const Entry &e : k.entries)
      ApplyObjectPermission(row, permission(e), true);
    std::array<qint32, 6> got{};
    for (int i = 0; i < 6; ++i)
      got[size_t(i)] = row.ItemVal(i);
    EXPECT_EQ(got, k.cells) << k.what;
  }
}

TEST(PermissionCells, PicturesAndSetRows) {
  const std::pair<qint32, int> pictures[] = {{0, 103}, {1, 104}, {2, 106}, {3, 0}, {4, 123}, {5, 124}, {6, 125}, {9, 125}, {7, 103}};
  for (auto [state, picture] : pictures)
    EXPECT_EQ(PermissionPicture(state), picture) << state;
  cPrivil r;
  r.SetItemVal(4, PermNotApplicable);
  EXPECT_FALSE(r.IsSet()); // not applicable is no permission
  r.SetItemVal(0, PermColumnGrant);
  EXPECT_TRUE(r.IsSet());
  r.IsChanged = true;
  r.ResetSet();
  EXPECT_FALSE(r.IsSet());
  EXPECT_FALSE(r.IsChanged);
}

} // namespace
