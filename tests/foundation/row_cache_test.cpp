// The grid model of many rows: the texts it shows, the feeder that fills it
// in chunks from another thread, and the grid helpers the windows share.

#include "FlexEdit.h"
#include "GridHelpers.h"
#include "GuiWait.h"
#include "RowCacheModel.h"
#include "RowFeeder.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <gtest/gtest.h>
#include <thread>

namespace {

// Pairs each raw value with the text the grid shows. NULL shows as nothing, true as 1, bytes as
// hexadecimal, and a time of exactly midnight is left out, so that a pure date looks like one.
TEST(RowCache, ValuesShowAsTheGridsShowThem) {
  const struct {
    QVariant value;
    const char *shown;
  } cases[] = {
      {QVariant(), ""},
      {QVariant(42), "42"},
      {QVariant(qlonglong(-7)), "-7"},
      {QVariant(1.5), "1.5"},
      {QVariant(true), "1"},
      {QVariant(QStringLiteral("caf\u00e9")), "caf\u00e9"},
      {QVariant(QStringLiteral("12.3400")), "12.3400"}, // exact numerics stay as the server wrote them
      {QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10))), "29/02/2024 13:45:10"},
      {QVariant(QDateTime(QDate(2024, 2, 29), QTime(0, 0))), "29/02/2024"},
      {QVariant(QByteArray::fromHex("00FF10")), "0x00FF10"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RowCacheModel::defaultText(c.value), QString::fromUtf8(c.shown)) << c.shown;

  RowCacheModel m;
  m.reset(QStringList{"a", "b"});
  m.appendRow({QVariant(5), QVariant(QStringLiteral("x"))});
  // A formatter changes only what is displayed in its column. The edit role still returns the raw
  // 5, so editing and comparing never see the "#".
  m.setFormatter(0, [](const QVariant &v) { return QStringLiteral("#") + v.toString(); });
  EXPECT_EQ(m.index(0, 0).data().toString(), QStringLiteral("#5"));
  EXPECT_EQ(m.index(0, 0).data(Qt::EditRole), QVariant(5));
  EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("b"));
  // A short row reads as NULL past its end.
  m.appendRow({QVariant(6)});
  EXPECT_EQ(m.text(1, 1), QString());
  // An edit keeps its value and shows through the formatter.
  EXPECT_TRUE(m.setData(m.index(1, 0), QVariant(7)));
  EXPECT_EQ(m.index(1, 0).data(Qt::EditRole), QVariant(7));
  EXPECT_EQ(m.text(1, 0), QStringLiteral("#7"));
  EXPECT_EQ(m.text(0, 0), QStringLiteral("#5"));
}

// Stores one row holding a value of each kind and reads it back, checking that neither the type
// nor the content changes on the way.
TEST(RowCache, ValuesComeBackFromTheirPackingAsTheyWent) {
  // Mostly values at the edge of what a packed form can hold: the lowest int (written as a
  // subtraction because 2147483648 is no int), a number beyond 32 bits, milliseconds, UTC beside
  // local time, a character that takes two UTF-16 units, and a text of 200 characters. The byte
  // array is given its length because it begins with a zero byte, which would otherwise end it.
  const QList<QVariant> values = {
      QVariant(), QVariant(0), QVariant(-2147483647 - 1), QVariant(qlonglong(-9000000000000)), QVariant(true),
      QVariant(false), QVariant(-0.1), QVariant(QDateTime(QDate(1753, 1, 1), QTime(23, 59, 59, 997), Qt::UTC)),
      QVariant(QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::LocalTime)), QVariant(QString()),
      QVariant(QStringLiteral("\u00c5\u00df\u03a9\u20ac \U0001F642")), QVariant(QByteArray("\0\xff", 2)),
      QVariant(QDate(2001, 2, 3)), QVariant(QString(200, QLatin1Char('w')))};
  RowCacheModel m;
  m.reset(QStringList(values.size(), QStringLiteral("c")));
  m.appendRow(values);
  for (int c = 0; c < values.size(); ++c) {
    // The type is checked on its own because QVariant compares numbers across numeric types: an
    // int that came back as a qlonglong would still be equal.
    EXPECT_EQ(m.value(0, c).typeId(), values[c].typeId()) << c;
    EXPECT_EQ(m.value(0, c), values[c]) << c;
  }
}

TEST(RowCache, ReorderedRowsKeepTheirColoursAndTheCurrentCell) {
  RowCacheModel m;
  m.reset(QStringList{"name"});
  for (const char *n : {"c", "a", "b"})
    m.appendRow({QString::fromLatin1(n)});
  m.setCellRole(0, 0, Qt::BackgroundRole, QColor(Qt::red));
  QPersistentModelIndex current(m.index(1, 0));
  // Entry i names the old row that moves to place i. With c, a, b the order 1, 2, 0 gives a, b, c.
  // The red cell of old row 0 therefore ends in row 2, and the persistent index moves from row 1
  // to row 0.
  m.permuteRows({1, 2, 0});
  EXPECT_EQ((QStringList{m.text(0, 0), m.text(1, 0), m.text(2, 0)}), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(m.index(2, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
  EXPECT_FALSE(m.index(0, 0).data(Qt::BackgroundRole).isValid());
  EXPECT_EQ(current.row(), 0);
  // An order of another length changes nothing.
  m.permuteRows({0, 1});
  EXPECT_EQ(m.text(0, 0), QStringLiteral("a"));
  // Rows that come after a reorder go at the end; an edit stays with its row.
  m.appendRow({QStringLiteral("d")});
  m.setData(m.index(0, 0), QStringLiteral("a2"));
  // The new order counts rows as they are shown now (a2, b, c, d), not as they arrived (c, a, b,
  // d). Counting by arrival would give d, b, a2, c instead.
  m.permuteRows({3, 2, 1, 0});
  EXPECT_EQ((QStringList{m.text(0, 0), m.text(1, 0), m.text(2, 0), m.text(3, 0)}),
            (QStringList{"d", "c", "b", "a2"}));
}

TEST(RowCache, RowsReadBackFromManyChunksInAnyOrder) {
  // Chunks of uneven sizes read out of order, back and forth across their
  // edges: each row is found in its own chunk, each cell in its row.
  RowCacheModel m;
  m.reset(QStringList{"n", "text"});
  int next = 0;
  // The chunks cover rows 0, 1 to 4999, 5000 to 5002, 5003 to 12002, and 12003 to 12004, which
  // makes 12005 rows.
  for (int size : {1, 4999, 3, 7000, 2}) {
    // A new container for each chunk, because the previous one was moved into the model.
    PackedRows rows;
    for (int i = 0; i < size; ++i, ++next)
      rows.add({next, QStringLiteral("r\u00e9%1").arg(next)});
    m.appendRows(std::move(rows));
  }
  ASSERT_EQ(m.rowCount(), next);
  // Jumps between chunks and hits first and last rows such as 4999, 5000, 5003 and 12003, where a
  // lookup that is off by one would return a neighbour.
  for (int r : {12004, 0, 5000, 1, 4999, 5003, 12003, 7, 11999, 5002})
    EXPECT_EQ(m.text(r, 1), QStringLiteral("r\u00e9%1").arg(r)) << r;
  // Walks backwards in steps of 97, which crosses the big chunks at changing offsets. ASSERT stops
  // at the first wrong row instead of reporting every following one.
  for (int r = next - 1; r >= 0; r -= 97)
    ASSERT_EQ(m.text(r, 0).toInt(), r);
}

// Drives a feeder from a thread of its own, as a worker would.
struct FeedResult {
  // Gets one entry for each rowsInserted signal, so its length shows how often the model was
  // touched.
  QList<int> inserted; // rows per insertion
  bool finishedLoading = false;
};

// The rows are produced on a worker thread while the model changes only on the application's
// thread. The feeder is given them one by one and has to bundle them, except for the very first
// row.
TEST(RowCache, TheFeederHandsRowsOverInChunksTheFirstAtOnce) {
  RowCacheModel model;
  FeedResult seen;
  // The slot runs in the thread that changes the model. As that is always the application's thread
  // here, the results need no lock.
  QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex &, int first, int last) { seen.inserted << last - first + 1; });
  QObject::connect(&model, &RowCacheModel::loadingFinished, [&] { seen.finishedLoading = true; });
  // Queues the function for the application's thread. Functions posted from one thread run in the
  // order they were posted, which keeps the chunks in sequence.
  auto post = [](std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); };
  std::thread worker([&] {
    // The feeder expects columns first, then the rows, then done for the set, and finish once at
    // the end.
    RowFeeder feeder(post, &model);
    tds::Column c;
    c.name = QStringLiteral("n");
    feeder.columns({c});
    for (int i = 0; i < 12000; ++i) {
      tds::Row r{QVariant(i)};
      feeder.row(r);
    }
    feeder.done({});
    feeder.finish();
  });
  // This blocks the thread that would run the posted functions, so the feeder must be able to
  // finish without waiting for any of them. They run in waitFor below, after the feeder has been
  // destroyed.
  worker.join();
  ASSERT_TRUE(gui::waitFor([&] { return seen.finishedLoading; }));
  EXPECT_EQ(model.rowCount(), 12000);
  ASSERT_FALSE(seen.inserted.isEmpty());
  // The first row goes over alone, so that the grid shows something at once. The rest must come in
  // bundles: fewer than 200 insertions for 12000 rows means more than 60 rows each on average.
  EXPECT_EQ(seen.inserted.first(), 1);
  EXPECT_LT(seen.inserted.size(), 200) << "rows went over one by one";
  EXPECT_EQ(model.value(11999, 0).toInt(), 11999);
  EXPECT_FALSE(model.isLoading());
}

// Three sets of ten rows meet a limit of 25. The second set has no model: its rows are dropped but
// still count towards the limit, so the third set receives 25 - 10 - 10 = 5.
TEST(RowCache, TheFeederSpreadsSetsOverModelsAndStopsAtItsLimit) {
  RowCacheModel first, third;
  auto post = [](std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); };
  // Called with the number of the set, counted from 0. A null result means that the set is read
  // but stored nowhere.
  RowFeeder feeder(post, [&](int set, const QList<tds::Column> &) -> RowCacheModel * {
    return set == 0 ? &first : set == 2 ? &third : nullptr;
  });
  feeder.setRowLimit(25);
  tds::Column c;
  c.name = QStringLiteral("n");
  bool going = true;
  int fed = 0;
  for (int set = 0; set < 3 && going; ++set) {
    feeder.columns({c});
    for (int i = 0; i < 10 && going; ++i) {
      tds::Row r{QVariant(set * 100 + i)};
      // The 25th call returns false, yet its row is kept: fed reaches 25 and the third model holds
      // five rows.
      going = feeder.row(r);
      ++fed;
    }
    feeder.done({});
  }
  feeder.finish();
  // Rows were only queued so far, because the feeder runs on the application's own thread here.
  // The event loop has to turn before the models can be checked.
  gui::spin(50);
  EXPECT_EQ(fed, 25);
  EXPECT_TRUE(feeder.limitReached());
  EXPECT_EQ(first.rowCount(), 10);
  EXPECT_EQ(third.rowCount(), 5);
  // 200 is the first value of set 2, so no row of the skipped set (100 to 109) ended up in this
  // model.
  EXPECT_EQ(third.value(0, 0).toInt(), 200);
}

TEST(RowCache, ResultSetsStackInOneModelWithMessagesInOrder) {
  RowCacheModel model;
  model.setResultSetLayout(true);
  QStringList seen; // what reached this thread, in order
  // Reads column 1 because in this layout column 0 holds the row's number within its set.
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
    for (int r = first; r <= last; ++r)
      seen << model.text(r, 1);
  });
  auto post = [](std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); };
  bool stop = false;
  // Written by the worker and read only after join, so no lock is needed.
  int stoppedAt = -1;
  std::thread worker([&] {
    RowFeeder feeder(post, [&](int, const QList<tds::Column> &) { return &model; });
    feeder.onMessage = [&](const tds::Message &m) {
      // The message takes the same queue as the rows. It can appear after 1 and 2 only if the
      // feeder hands over its waiting rows before it calls the handler. The text is copied because
      // the function runs later, when the message itself may be gone.
      post([&seen, text = m.text] { seen << QStringLiteral("message ") + text; });
      return true;
    };
    feeder.cancelled = [&] { return stop; };
    tds::Column a{QStringLiteral("a"), tds::SqlType::Int};
    tds::Column b{QStringLiteral("b"), tds::SqlType::VarChar};
    feeder.columns({a});
    for (int i = 1; i <= 2; ++i) {
      tds::Row r{i};
      feeder.row(r);
    }
    tds::Message between;
    between.text = QStringLiteral("between");
    feeder.message(between);
    // No done comes before this call: new columns alone must close the first set and begin the
    // second.
    feeder.columns({a, b});
    tds::Row r{3, QStringLiteral("x")};
    feeder.row(r);
    feeder.done({});
    stop = true;
    tds::Row late{4, QStringLiteral("y")};
    // Cancelling works like the row limit: the call returns false, but the row it brought is still
    // counted and shown, hence 4.
    stoppedAt = feeder.row(late) ? -1 : feeder.rowsRead();
    feeder.finish();
  });
  worker.join();
  // Seven entries are due: four data rows, one message, and the two rows that introduce the second
  // set with its title and its column names.
  ASSERT_TRUE(gui::waitFor([&] { return !model.isLoading() && seen.size() >= 7; }));
  EXPECT_EQ(stoppedAt, 4) << "a cancelled batch goes on";
  EXPECT_EQ(model.sets(), 2);
  // The two introducing rows are not data, so the model has six rows but reports four.
  EXPECT_EQ(model.dataRows(), 4);
  EXPECT_EQ(seen, (QStringList{"1", "2", "message between", "Resultset 2", "a", "3", "4"}));
  EXPECT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("a"));
  // Row 4 is the first data row of the second set, after two data rows and two introducing rows.
  // Its number starts again at 1.
  EXPECT_EQ((QStringList{model.text(4, 0), model.text(4, 1), model.text(4, 2)}), (QStringList{"1", "3", "x"}));
}

class GridHelpers : public ::testing::Test {
protected:
  void SetUp() override {
    model.reset(QStringList{"Name", "Owner"});
    for (const char *name : {"authors", "discounts", "employee", "jobs", "pub_info", "publishers", "sales",
                             "stores", "titles", "titleauthor"})
      model.appendRow({QString::fromLatin1(name), QStringLiteral("dbo")});
    view.setModel(&model);
    view.resize(400, 300);
  }
  // Declared before the view so that it is destroyed after it; setModel does not take ownership.
  RowCacheModel model;
  QTableView view;
};

// The search ignores case and returns the first match: "T" stops at titles in row 8 although
// titleauthor follows. An underscore stands for itself, and an empty prefix finds nothing instead
// of every row.
TEST_F(GridHelpers, SearchByTheFirstLettersOfAName) {
  const struct {
    const char *prefix;
    int row;
  } cases[] = {
      {"a", 0}, {"AUT", 0}, {"autt", -1}, {"T", 8}, {"titlea", 9}, {"pub_", 4}, {"", -1}, {"authorsX", -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Grid::FindRowByPrefix(&model, 0, QString::fromLatin1(c.prefix)), c.row) << c.prefix;
  EXPECT_EQ(Grid::FindRowByPrefix(&model, 1, QStringLiteral("DB")), 0);
}

// With nothing selected both ends become -1. Otherwise the lower row comes first, whichever end
// the user started from.
TEST_F(GridHelpers, TheSelectedRangeWhicheverWayItWasMade) {
  int first = 0, last = 0;
  Grid::SelectedRowRange(&view, first, last);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  const struct {
    int from, to;
  } drags[] = {{7, 3}, {3, 7}, {5, 5}};
  for (const auto &d : drags) {
    view.setCurrentIndex(model.index(d.from, 0));
    view.selectionModel()->select(QItemSelection(model.index(qMin(d.from, d.to), 0), model.index(qMax(d.from, d.to), 1)),
                                  QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current cell to the end of the drag without touching the selection. For 7
    // to 3 the current cell is then the top one, and the range must still read 3 to 7.
    view.selectionModel()->setCurrentIndex(model.index(d.to, 0), QItemSelectionModel::NoUpdate);
    Grid::SelectedRowRange(&view, first, last);
    EXPECT_EQ(first, qMin(d.from, d.to));
    EXPECT_EQ(last, qMax(d.from, d.to));
  }
}

TEST_F(GridHelpers, HeadersColoursTipsAndMergedRepeats) {
  Grid::SetColumns(&view, &model,
                   {{0, 3500, Qt::AlignLeft | Qt::AlignVCenter, {}}, {0, 1500, {}, Qt::AlignRight | Qt::AlignVCenter}});
  // Widths are given in units of a fifteenth of a pixel: 3500 / 15 = 233.3 gives 233, and 1500 /
  // 15 gives 100.
  EXPECT_EQ(view.columnWidth(0), 233);
  EXPECT_EQ(view.columnWidth(1), 100);
  EXPECT_EQ(model.index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));

  Grid::FixHeader(&view, &model);
  // The header changes colour only for a model without rows. This one has ten, so its header stays
  // as it was; the empty model below gets the inactive colour, even with no view given.
  EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::BackgroundRole).isValid());
  RowCacheModel empty;
  empty.reset(QStringList{"Name"});
  Grid::FixHeader(nullptr, &empty);
  EXPECT_EQ(empty.headerData(0, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>().color(), FlexEdit::InactiveBorderColor());

  Grid::Highlight(&view, &model, 2, 1);
  EXPECT_EQ(model.index(2, 1).data(Qt::BackgroundRole).value<QBrush>().color(),
            view.palette().color(QPalette::Active, QPalette::Highlight));
  // Only the named cell is coloured, not its whole row.
  EXPECT_FALSE(model.index(2, 0).data(Qt::BackgroundRole).isValid());

  view.setCurrentIndex(model.index(3, 0));
  EXPECT_EQ(Grid::CurrentCellTip(&view), QStringLiteral("Name: jobs"));
  Grid::ShowRowAtTop(&view, 6);
  // Scrolling to a row also makes it the current one, and the tip checked below follows it.
  EXPECT_EQ(view.currentIndex().row(), 6);
  EXPECT_EQ(view.currentIndex().column(), 0);
  EXPECT_EQ(Grid::CurrentCellTip(&view), QStringLiteral("Name: sales"));
  QTableView emptyView;
  emptyView.setModel(&empty);
  // A view without a current cell has no tip.
  EXPECT_EQ(Grid::CurrentCellTip(&emptyView), QString());

  // Every row of column 1 holds "dbo": one cell.
  Grid::MergeRepeats(&view, 1);
  // Ten equal neighbours become one span of ten rows, while column 0 keeps a span of 1 for its
  // differing names.
  EXPECT_EQ(view.rowSpan(0, 1), 10);
  EXPECT_EQ(view.rowSpan(0, 0), 1);
}

} // namespace
