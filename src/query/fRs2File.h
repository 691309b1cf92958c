#pragma once
// Writes an open recordset to a file: delimited text (rows and delimiters,
// NULL text, an optional framed header with the object's names and the SQL
// statement, appended or replacing) or XML. A file is replaced only when the
// user agreed to it: the one chosen in the save dialog, or, when ".Xml" is
// added to the name, that name asked about again.

#include "AdoRecordset.h"

#include <QDialog>

class QStatusBar;
class QTableWidget;
class QToolButton;

class fRs2File : public QDialog {
  Q_OBJECT
public:
  enum Row { FileRow = 1, RowsRow, ColumnDelimiterRow, RowDelimiterRow, NullRow, SqlRow, NamesRow, AppendRow, XmlRow };

  explicit fRs2File(QWidget *parent = nullptr);

  void SetObjectsName(qint32 iObj, const QString &sVal);
  void ExportRS(const ADODB::RecordsetPtr &rs) { rs_ = rs; }

  // The value of an option row (text, or "1"/"0" for the check rows).
  QString Option(int row) const;
  void SetOption(int row, const QString &value);
  bool IsLocked(int row) const;
  // Run: writes the file; false on an error (shown) or when nothing was done.
  bool Export();
  // The save dialog of the file row.
  void ChooseFile();

  QTableWidget *grid() const { return flex_; }
  QToolButton *tool(const QString &key) const;

  // The header's framed lines: "/* " text to 144 characters " /*".
  static QString FramedLine(const QString &text);

public slots:
  // Esc: refused while the export runs, as the close box is.
  void reject() override;

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  // Space and F2 on a value: what a double click does.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void fillGrid();
  void toggle(int row);
  void activateValue(int row);
  bool writeText(const QString &path);
  bool writeXml(QString path);
  void fail(qint32 number, const QString &description);

  QString names_[3];
  ADODB::RecordsetPtr rs_;
  QString values_[10];
  bool locked_[10] = {};
  bool busy_ = false;
  bool filling_ = false;
  QTableWidget *flex_ = nullptr;
  QStatusBar *status_ = nullptr;
  QList<QToolButton *> tools_;
};
