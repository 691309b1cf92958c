#pragma once
// What the view designer and the data designer share: the design with its
// diagram, criteria grid and SQL pane, the list of tables and views to add
// boxes from, the toolbar buttons both have and the commands behind them.
// Each window adds the pane below the SQL text, its own buttons and what it
// saves.

#include "QueryDesign.h"

#include <QMainWindow>
#include <QStyle>

#include <functional>
#include <memory>

class QAction;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QVBoxLayout;

namespace SQLDMO {
class Database;
}

namespace query {

class CriteriaGrid;
class DiagramPane;
class TblView;

class DesignerWindow : public QMainWindow {
  Q_OBJECT
public:
  ~DesignerWindow() override;

  // Runs the SQL pane's text (false) or only checks it (true); true without error.
  virtual bool ExecuteSql(bool testOnly) = 0;

  QueryDesign &design() { return design_; }
  DiagramPane *diagram() const { return diagram_; }
  CriteriaGrid *grid() const { return grid_; }
  QPlainTextEdit *tSql() const { return tSql_; }
  TblView *picker() const { return picker_; }
  // Toolbar button by its position.
  QAction *button(int n) const;
  QWidget *buttonWidget(int n) const;
  // The text a file of the SQL pane goes to: the file name's extension made
  // ".Sql", the folders kept as they are.
  static QString SqlFilePath(const QString &chosen);

protected:
  // Where the shared buttons stand on each window's toolbar, and the few
  // ways the two windows treat the design differently.
  struct Setup {
    int buttonCount;
    int close, properties, firstPane, panes, run, check, grouping, clear, picker, arrange, fitGrid;
    bool query;          // properties of a query: no name, no encryption
    bool rereadColumns;  // a box's columns read afresh each time, not only for objects new to the list
    bool systemTables;   // the system tables offered with the others
  };
  struct ToolDef {
    int n;
    QString tip, text;
    QStyle::StandardPixmap picture = QStyle::SP_CustomBase; // SP_CustomBase: none from the style
  };

  DesignerWindow(const Setup &setup, QWidget *parent, Qt::WindowFlags flags = {});

  // The toolbar: the buttons at their positions with separators between
  // runs, then a spacer that pushes what the window adds to the right end.
  // `picture` draws the buttons the style has no picture for (may be empty).
  void buildToolbar(const QList<ToolDef> &defs, const std::function<QIcon(int)> &picture);
  // The diagram, grid and SQL panes over the pane `bottom` makes (a child of
  // the splitter), the picker, and the shared commands wired. Returns the
  // central widget's layout.
  QVBoxLayout *buildBody(const std::function<QWidget *(QSplitter *)> &bottom);
  // A command from a toolbar button.
  void onButton(int n, std::function<void()> fn);

  // A new design of `name` on database `db`.
  void startDesign(const QString &db, const QString &name);
  // The picker's lists of the database's tables and views.
  void fillPicker();
  void compose();
  virtual void togglePane(int n);
  void toggleGrouping();
  void togglePicker();
  void pickerChosen(int item, int list);
  void properties();
  // Checks the SQL pane's text on the server and says how it went.
  bool checkSql();
  // Writes the SQL pane's text to a file the user chooses.
  void saveSqlText();
  void sqlMenu(const QPoint &at);

  // What every command first does; false when the window takes none now.
  virtual bool beforeCommand();
  virtual void clearResult() = 0;
  // The name a file of the SQL text is offered under.
  virtual QString fileStem() const = 0;
  // Whether the window may close (the grid's editor already taken).
  virtual bool mayClose() { return true; }

  bool runLong(const std::function<void()> &body, qint32 &number, QString &description);
  void showError(qint32 number, const QString &description);
  // An information box named `name` (tests answer it by that name).
  void tell(const QString &text, const QString &name);
  static std::shared_ptr<SQLDMO::Database> serverDatabase(const QString &db);

  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *obj, QEvent *event) override;

  const Setup setup_;
  QueryDesign design_;
  QString db_;
  bool busy_ = false;
  bool sqlOnly_ = false; // the text shown alone: the design is not drawn and never rewrites it

  QToolBar *tbar_ = nullptr;
  QList<QAction *> buttons_; // [n] = toolbar button n; separators included
  QSplitter *split_ = nullptr;
  DiagramPane *diagram_ = nullptr;
  CriteriaGrid *grid_ = nullptr;
  QPlainTextEdit *tSql_ = nullptr;
  QWidget *bottom_ = nullptr; // the pane below the SQL text
  TblView *picker_ = nullptr;
};

} // namespace query
