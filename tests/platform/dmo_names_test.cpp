// Owner-qualified names: splitting and quoting, and collection lookups
// without a server.

#include "DmoCollection.h"
#include "bObjDmo2.h"

#include <gtest/gtest.h>

namespace {

TEST(OwnerNames, SplitAndQuote) {
  const struct {
    const char *in, *owner, *name, *quoted, *ownerQuoted;
  } cases[] = {
      {"[dbo].[Orders]", "dbo", "Orders", "[dbo].[Orders]", "[dbo].[Orders]"},
      {"dbo.Orders", "dbo", "Orders", "[dbo].[Orders]", "[dbo].[Orders]"},
      {"[dbo.Orders]", "dbo", "Orders", "[dbo].[Orders]", "[dbo].[Orders]"},
      {"Orders", "", "Orders", "[Orders]", "dbo.[Orders]"},
      {"dbo.", "dbo", "", "", "[dbo].[]"},
      {"", "", "", "", "dbo.[]"},
      {"sales.Order Details", "sales", "Order Details", "[sales].[Order Details]", "[sales].[Order Details]"},
      // Brackets, quotes and a leading blank inside a plain part belong to the name.
      {"dbo.a]b", "dbo", "a]b", "[dbo].[a]]b]", "[dbo].[a]]b]"},
      {"dbo. x'y]; DROP TABLE [dbo].[v]; --", "dbo", " x'y]; DROP TABLE [dbo].[v]; --",
       "[dbo].[ x'y]]; DROP TABLE [dbo]].[v]]; --]", "[dbo].[ x'y]]; DROP TABLE [dbo]].[v]]; --]"},
      {"[dbo].[a]]b]", "dbo", "a]b", "[dbo].[a]]b]", "[dbo].[a]]b]"},
      {"[my.owner].[t]", "my.owner", "t", "[my.owner].[t]", "[my.owner].[t]"},
  };
  for (const auto &c : cases) {
    const QString in = QString::fromUtf8(c.in);
    EXPECT_EQ(bObjDmo2::OwnerPart(in), QString::fromUtf8(c.owner)) << c.in;
    EXPECT_EQ(bObjDmo2::NamePart(in), QString::fromUtf8(c.name)) << c.in;
    EXPECT_EQ(bObjDmo2::QuoteName(in).text(), QString::fromUtf8(c.quoted)) << c.in;
    EXPECT_EQ(bObjDmo2::QuoteOwnerName(in).text(), QString::fromUtf8(c.ownerQuoted)) << c.in;
  }
}

TEST(OwnerNames, SplitWithoutPointKeepsCallersOwner) {
  QString owner = QStringLiteral("[x]"), name;
  bObjDmo2::SplitOwnerName(QStringLiteral("Orders"), owner, name);
  EXPECT_EQ(owner, QStringLiteral("x"));
  EXPECT_EQ(name, QStringLiteral("Orders"));
}

TEST(OwnerNames, LookupsOfEmptyNamesAskNothing) {
  // No server at all: an empty name must not reach it.
  EXPECT_EQ(bObjDmo2::GetTable(nullptr, QStringLiteral("db"), QString()), nullptr);
  EXPECT_EQ(bObjDmo2::GetTable(nullptr, QStringLiteral("db"), QStringLiteral("dbo.")), nullptr);
}

// A collection over fixed rows: lookups by name and owner.
class Thing : public SQLDMO::DmoObject {
public:
  Thing(SQLDMO::CorePtr core, QVariantMap row) : DmoObject(std::move(core), std::move(row)) {}
};

SQLDMO::Collection<Thing> things(int *loads) {
  return SQLDMO::Collection<Thing>([loads]() {
    ++*loads;
    QList<std::shared_ptr<Thing>> out;
    for (const auto &[name, owner] : {std::pair{"Orders", "sales"}, std::pair{"Orders", "dbo"}, std::pair{"a]b", "x"}})
      out.append(std::make_shared<Thing>(nullptr, QVariantMap{{QStringLiteral("Name"), QLatin1String(name)},
                                                              {QStringLiteral("Owner"), QLatin1String(owner)}}));
    return out;
  });
}

TEST(Collections, ByNameOwnerAndPosition) {
  int loads = 0;
  auto c = things(&loads);
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.Item(QStringLiteral("ORDERS"))->Owner(), QStringLiteral("dbo"));
  EXPECT_EQ(c.Item(QStringLiteral("[Orders]"), QStringLiteral("[Sales]"))->Owner(), QStringLiteral("sales"));
  EXPECT_EQ(c.Item(QStringLiteral("[a]]b]"))->Owner(), QStringLiteral("x"));
  EXPECT_EQ(c.Item(1)->Owner(), QStringLiteral("sales"));
  EXPECT_THROW(c.Item(4), SQLDMO::Error);
  try {
    c.Item(QStringLiteral("Orders"), QStringLiteral("nobody"));
    FAIL();
  } catch (const SQLDMO::Error &e) {
    EXPECT_EQ(e.Number(), SQLDMO::kErrNotFound);
  }
  EXPECT_EQ(loads, 1);
  c.Refresh(true);
  EXPECT_EQ(loads, 2);
  EXPECT_THROW(c.Remove(QStringLiteral("Orders")), SQLDMO::Error); // read-only collection
}

} // namespace
