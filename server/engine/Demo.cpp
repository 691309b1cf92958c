// The demonstration database "Emporium": an invented trading company with
// keys, foreign keys, identity columns, defaults, checks and a few hundred rows.

#include "Internal.h"

#include <cstdio>

namespace septima::srv {

namespace {

struct Lcg {
  uint32_t s = 20260417u;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  int upTo(int n) { return int(next() % uint32_t(n)); }
};

std::string lit(const std::string &s) { return quoteString(s); }

} // namespace

std::string demoDatabaseScript() {
  std::string s;
  s += "CREATE TABLE [dbo].[Regions] ([RegionID] [int] NOT NULL CONSTRAINT [PK_Regions] PRIMARY KEY CLUSTERED, "
       "[RegionName] [nvarchar] (40) NOT NULL CONSTRAINT [UQ_Regions_Name] UNIQUE NONCLUSTERED) ON [PRIMARY]\n";
  s += "CREATE TABLE [dbo].[Categories] ([CategoryID] [int] IDENTITY (1, 1) NOT NULL CONSTRAINT [PK_Categories] PRIMARY KEY, "
       "[CategoryName] [nvarchar] (30) NOT NULL, [Description] [nvarchar] (200) NULL)\n";
  s += "CREATE TABLE [dbo].[Suppliers] ([SupplierID] [int] IDENTITY (1, 1) NOT NULL CONSTRAINT [PK_Suppliers] PRIMARY KEY, "
       "[CompanyName] [nvarchar] (60) NOT NULL, [City] [nvarchar] (30) NULL, [Country] [nvarchar] (30) NULL, "
       "[Phone] [varchar] (24) NULL, [RegionID] [int] NULL CONSTRAINT [FK_Suppliers_Regions] REFERENCES [dbo].[Regions] ([RegionID]))\n";
  s += "CREATE TABLE [dbo].[Products] ([ProductID] [int] IDENTITY (1, 1) NOT NULL CONSTRAINT [PK_Products] PRIMARY KEY, "
       "[ProductName] [nvarchar] (60) NOT NULL, [SupplierID] [int] NULL, [CategoryID] [int] NULL, "
       "[UnitPrice] [money] NOT NULL CONSTRAINT [DF_Products_UnitPrice] DEFAULT (0), "
       "[UnitsInStock] [smallint] NOT NULL CONSTRAINT [DF_Products_UnitsInStock] DEFAULT (0), "
       "[Discontinued] [bit] NOT NULL CONSTRAINT [DF_Products_Discontinued] DEFAULT (0), "
       "CONSTRAINT [FK_Products_Suppliers] FOREIGN KEY ([SupplierID]) REFERENCES [dbo].[Suppliers] ([SupplierID]), "
       "CONSTRAINT [FK_Products_Categories] FOREIGN KEY ([CategoryID]) REFERENCES [dbo].[Categories] ([CategoryID]), "
       "CONSTRAINT [CK_Products_UnitPrice] CHECK ([UnitPrice] >= 0), "
       "CONSTRAINT [CK_Products_UnitsInStock] CHECK ([UnitsInStock] >= 0))\n";
  s += "CREATE TABLE [dbo].[Customers] ([CustomerID] [char] (6) NOT NULL CONSTRAINT [PK_Customers] PRIMARY KEY, "
       "[CompanyName] [nvarchar] (60) NOT NULL, [ContactName] [nvarchar] (40) NULL, [City] [nvarchar] (30) NULL, "
       "[Country] [nvarchar] (30) NULL, [RegionID] [int] NULL CONSTRAINT [FK_Customers_Regions] REFERENCES [dbo].[Regions] ([RegionID]), "
       "[Since] [datetime] NOT NULL CONSTRAINT [DF_Customers_Since] DEFAULT (getdate()))\n";
  s += "CREATE TABLE [dbo].[Employees] ([EmployeeID] [int] IDENTITY (1, 1) NOT NULL CONSTRAINT [PK_Employees] PRIMARY KEY, "
       "[LastName] [nvarchar] (30) NOT NULL, [FirstName] [nvarchar] (20) NOT NULL, [Title] [nvarchar] (40) NULL, "
       "[HireDate] [datetime] NULL, [ReportsTo] [int] NULL CONSTRAINT [FK_Employees_Employees] REFERENCES [dbo].[Employees] ([EmployeeID]))\n";
  s += "CREATE TABLE [dbo].[Orders] ([OrderID] [int] IDENTITY (10000, 1) NOT NULL CONSTRAINT [PK_Orders] PRIMARY KEY, "
       "[CustomerID] [char] (6) NOT NULL CONSTRAINT [FK_Orders_Customers] REFERENCES [dbo].[Customers] ([CustomerID]), "
       "[EmployeeID] [int] NULL CONSTRAINT [FK_Orders_Employees] REFERENCES [dbo].[Employees] ([EmployeeID]), "
       "[OrderDate] [datetime] NOT NULL CONSTRAINT [DF_Orders_OrderDate] DEFAULT (getdate()), [ShippedDate] [datetime] NULL, "
       "[Freight] [money] NOT NULL CONSTRAINT [DF_Orders_Freight] DEFAULT (0), "
       "CONSTRAINT [CK_Orders_Shipped] CHECK ([ShippedDate] IS NULL OR [ShippedDate] >= [OrderDate]))\n";
  s += "CREATE TABLE [dbo].[OrderLines] ([OrderID] [int] NOT NULL CONSTRAINT [FK_OrderLines_Orders] REFERENCES [dbo].[Orders] ([OrderID]), "
       "[LineNo] [smallint] NOT NULL, [ProductID] [int] NOT NULL CONSTRAINT [FK_OrderLines_Products] REFERENCES [dbo].[Products] ([ProductID]), "
       "[Quantity] [smallint] NOT NULL CONSTRAINT [CK_OrderLines_Quantity] CHECK ([Quantity] > 0), [UnitPrice] [money] NOT NULL, "
       "[Discount] [real] NOT NULL CONSTRAINT [DF_OrderLines_Discount] DEFAULT (0), "
       "CONSTRAINT [PK_OrderLines] PRIMARY KEY CLUSTERED ([OrderID], [LineNo]))\n";
  s += "CREATE INDEX [IX_Orders_CustomerID] ON [dbo].[Orders] ([CustomerID])\n";
  s += "CREATE INDEX [IX_Products_Name] ON [dbo].[Products] ([ProductName]) WITH FILLFACTOR = 80\n";

  static const char *regions[] = {"North Coast", "Lake District", "High Plains", "South Valley", "Islands", "Capital Area"};
  for (int i = 0; i < 6; ++i)
    s += "INSERT INTO Regions (RegionID, RegionName) VALUES (" + std::to_string(i + 1) + ", " + lit(regions[i]) + ")\n";
  static const char *cats[][2] = {{"Pantry", "Flours, grains, oils and preserves"}, {"Bakery", "Breads and pastries baked daily"},
                                  {"Dairy", "Cheeses, butter and yogurt"},          {"Drinks", "Juices, teas and cordials"},
                                  {"Produce", "Seasonal fruit and vegetables"},     {"Confections", "Chocolates, toffees and jams"},
                                  {"Seafood", "Smoked and preserved fish"},         {"Household", "Candles, soaps and linens"}};
  for (auto &c : cats)
    s += "INSERT INTO Categories (CategoryName, Description) VALUES (" + lit(c[0]) + ", " + lit(c[1]) + ")\n";
  static const char *supFirst[] = {"Amberfield", "Brookmill", "Cobble", "Dunmore", "Elderby", "Fernhollow",
                                   "Greywater", "Hartwell", "Ivystone", "Juniper", "Kestrel", "Larkspur"};
  static const char *supLast[] = {"Provisions", "Trading Co.", "Farms", "& Daughters", "Works", "Cooperative"};
  static const char *cities[] = {"Port Avalen", "Mirefield", "Castellmoor", "Ravensholt", "Linden Bay", "Oakhurst",
                                 "Saltmarsh", "Thornbury", "Westerlea", "Brightwater"};
  static const char *countries[] = {"Avalonia", "Norland", "Merovia", "Estria"};
  Lcg rng;
  for (int i = 0; i < 12; ++i) {
    char phone[32];
    std::snprintf(phone, sizeof phone, "(0%d) %03d-%04d", 1 + rng.upTo(9), rng.upTo(1000), rng.upTo(10000));
    s += "INSERT INTO Suppliers (CompanyName, City, Country, Phone, RegionID) VALUES (" +
         lit(std::string(supFirst[i]) + " " + supLast[rng.upTo(6)]) + ", " + lit(cities[rng.upTo(10)]) + ", " +
         lit(countries[rng.upTo(4)]) + ", '" + phone + "', " + std::to_string(1 + rng.upTo(6)) + ")\n";
  }
  static const char *prodA[] = {"Golden", "Rustic", "Smoky", "Wild", "Old-Mill", "Harbour", "Meadow", "Stone-Ground"};
  static const char *prodB[][5] = {
      {"Oat Flour", "Barley Groats", "Walnut Oil", "Pickled Onions", "Quince Paste"},
      {"Rye Loaf", "Seed Rolls", "Honey Cake", "Spelt Crackers", "Currant Buns"},
      {"Ewe Cheese", "Cultured Butter", "Curd Cheese", "Sheep Yogurt", "Blue Wedge"},
      {"Elderflower Cordial", "Apple Juice", "Mint Tea", "Ginger Tonic", "Rosehip Syrup"},
      {"Russet Apples", "Winter Squash", "Wild Garlic", "Sea Kale", "Damsons"},
      {"Dark Toffee", "Bramble Jam", "Marzipan Bar", "Fudge Squares", "Candied Peel"},
      {"Smoked Mackerel", "Potted Shrimp", "Kippers", "Salt Cod", "Cured Herring"},
      {"Beeswax Candle", "Lavender Soap", "Linen Cloth", "Cedar Blocks", "Tallow Lamp"}};
  int products = 0;
  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 5; ++k) {
      ++products;
      int cents = 150 + rng.upTo(4500);
      char price[32];
      std::snprintf(price, sizeof price, "%d.%02d", cents / 100, cents % 100);
      s += "INSERT INTO Products (ProductName, SupplierID, CategoryID, UnitPrice, UnitsInStock, Discontinued) VALUES (" +
           lit(std::string(prodA[rng.upTo(8)]) + " " + prodB[c][k]) + ", " + std::to_string(1 + rng.upTo(12)) + ", " +
           std::to_string(c + 1) + ", " + price + ", " + std::to_string(rng.upTo(120)) + ", " +
           (rng.upTo(10) == 0 ? "1" : "0") + ")\n";
    }
  static const char *first[] = {"Alda", "Bram", "Cora", "Dov", "Elin", "Fennick", "Greta", "Hollis", "Ines", "Jory",
                                "Katja", "Lorcan", "Mira", "Nils", "Orla", "Piet", "Quilla", "Rafe", "Sunniva", "Tobin"};
  static const char *last[] = {"Ashdown", "Blackwood", "Carrow", "Dunlevy", "Everard", "Fairweather", "Galloway",
                               "Hesketh", "Ingleby", "Jessop", "Kittering", "Lowther", "Marchbank", "Northey", "Ormsby"};
  static const char *shopA[] = {"Corner", "Market", "Village", "Harbour", "Hilltop", "Riverside", "Station", "Chapel"};
  static const char *shopB[] = {"Pantry", "Larder", "Stores", "Deli", "Grocers", "Provisions", "Kitchen", "Emporium"};
  std::vector<std::string> customers;
  for (int i = 0; i < 40; ++i) {
    std::string a = shopA[rng.upTo(8)], b = shopB[rng.upTo(8)];
    char id[8];
    std::snprintf(id, sizeof id, "%c%c%c%03d", std::toupper(a[0]), std::toupper(b[0]), 'A' + rng.upTo(26), i + 1);
    customers.push_back(id);
    int y = 1995 + rng.upTo(5), m = 1 + rng.upTo(12), d = 1 + rng.upTo(28);
    char since[16];
    std::snprintf(since, sizeof since, "%04d%02d%02d", y, m, d);
    s += "INSERT INTO Customers (CustomerID, CompanyName, ContactName, City, Country, RegionID, Since) VALUES ('" +
         std::string(id) + "', " + lit(std::string(cities[rng.upTo(10)]) + " " + a + " " + b) + ", " +
         lit(std::string(first[rng.upTo(20)]) + " " + last[rng.upTo(15)]) + ", " + lit(cities[rng.upTo(10)]) + ", " +
         lit(countries[rng.upTo(4)]) + ", " + std::to_string(1 + rng.upTo(6)) + ", '" + since + "')\n";
  }
  static const char *titles[] = {"Managing Director", "Sales Manager", "Sales Representative", "Sales Representative",
                                 "Buyer", "Sales Representative", "Warehouse Lead", "Sales Representative", "Bookkeeper"};
  for (int i = 0; i < 9; ++i) {
    char hire[16];
    std::snprintf(hire, sizeof hire, "%04d%02d%02d", 1990 + rng.upTo(8), 1 + rng.upTo(12), 1 + rng.upTo(28));
    s += "INSERT INTO Employees (LastName, FirstName, Title, HireDate, ReportsTo) VALUES (" + lit(last[i]) + ", " +
         lit(first[(i * 7) % 20]) + ", " + lit(titles[i]) + ", '" + hire + "', " +
         (i == 0 ? std::string("NULL") : i == 1 ? std::string("1") : std::string("2")) + ")\n";
  }
  int lines = 0;
  for (int o = 0; o < 80; ++o) {
    int y = 1998 + rng.upTo(2), m = 1 + rng.upTo(12), d = 1 + rng.upTo(28);
    char od[16], sd[16];
    std::snprintf(od, sizeof od, "%04d%02d%02d", y, m, d);
    bool shipped = rng.upTo(6) != 0;
    int sdDay = std::min(28, d + 1 + rng.upTo(5));
    std::snprintf(sd, sizeof sd, "%04d%02d%02d", y, m, sdDay);
    int fc = 100 + rng.upTo(9000);
    char freight[32];
    std::snprintf(freight, sizeof freight, "%d.%02d", fc / 100, fc % 100);
    s += "INSERT INTO Orders (CustomerID, EmployeeID, OrderDate, ShippedDate, Freight) VALUES ('" + customers[size_t(rng.upTo(40))] +
         "', " + std::to_string(2 + rng.upTo(8)) + ", '" + od + "', " + (shipped ? "'" + std::string(sd) + "'" : "NULL") + ", " +
         freight + ")\n";
    int n = 1 + rng.upTo(4);
    for (int l = 0; l < n; ++l) {
      ++lines;
      int p = 1 + rng.upTo(products);
      s += "INSERT INTO OrderLines (OrderID, [LineNo], ProductID, Quantity, UnitPrice, Discount) SELECT " +
           std::to_string(10000 + o) + ", " + std::to_string(l + 1) + ", ProductID, " + std::to_string(1 + rng.upTo(30)) +
           ", UnitPrice, " + (rng.upTo(4) == 0 ? "0.05" : "0") + " FROM Products WHERE ProductID = " + std::to_string(p) + "\n";
    }
  }
  (void)lines;
  return s;
}

// Views, procedures, a trigger, a rule, a default and a user type: each its own batch,
// made after the rows are in.
std::vector<std::string> demoObjectBatches() {
  return {
      "EXEC sp_addtype PhoneNumber, 'varchar(24)', 'NULL'",
      "CREATE DEFAULT NoPhoneDefault AS 'n/a'",
      "EXEC sp_bindefault NoPhoneDefault, 'PhoneNumber'",
      "CREATE RULE QuantityLimitRule AS @quantity <= 1000",
      "EXEC sp_bindrule QuantityLimitRule, 'OrderLines.Quantity'",
      "CREATE VIEW dbo.ProductList\r\nAS\r\n"
      "-- products still sold, with their category\r\n"
      "SELECT p.ProductID, p.ProductName, c.CategoryName, p.UnitPrice\r\n"
      "FROM Products p JOIN Categories c ON c.CategoryID = p.CategoryID\r\n"
      "WHERE p.Discontinued = 0\r\n",
      "CREATE VIEW dbo.OrderTotals (OrderID, Lines, Total)\r\nAS\r\n"
      "SELECT OrderID, COUNT(*), SUM(Quantity * UnitPrice)\r\n"
      "FROM OrderLines\r\nGROUP BY OrderID\r\n",
      "CREATE PROCEDURE dbo.CustomerOrderCount\r\n"
      "  @CustomerID char(6),\r\n"
      "  @Orders int OUTPUT,\r\n"
      "  @LastOrder datetime = NULL OUTPUT\r\n"
      "AS\r\n"
      "/* returns 1 when there is no such customer */\r\n"
      "IF NOT EXISTS (SELECT * FROM Customers WHERE CustomerID = @CustomerID)\r\n"
      "  RETURN 1\r\n"
      "SELECT @Orders = COUNT(*), @LastOrder = MAX(OrderDate)\r\n"
      "FROM Orders WHERE CustomerID = @CustomerID\r\n"
      "RETURN 0\r\n",
      "CREATE PROCEDURE dbo.ProductsInCategory @CategoryID int\r\nAS\r\n"
      "SELECT ProductID, ProductName, UnitPrice FROM Products\r\n"
      "WHERE CategoryID = @CategoryID\r\nORDER BY ProductName\r\n",
      "CREATE TRIGGER dbo.Orders_FreightLimit ON Orders FOR INSERT, UPDATE\r\nAS\r\n"
      "-- freight above 5000 needs a special contract\r\n"
      "IF UPDATE(Freight) AND EXISTS (SELECT * FROM inserted WHERE Freight > 5000)\r\n"
      "BEGIN\r\n"
      "  ROLLBACK TRANSACTION\r\n"
      "  RETURN\r\n"
      "END\r\n",
  };
}

} // namespace septima::srv
