#pragma once
// The Agent error log window: the Agent's own log file of the connected
// server, read through the server (its registry names the file, the server
// reads it), as a grid of type, date and time and message, with a type
// filter and a text filter.

#include <QDialog>
#include <QStringList>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableWidget;
class QToolBar;

namespace agent {

// The path of the Agent's log file from the server's registry; empty when
// the server gives none. number/description: the query's error (0 and empty).
QString GetAgentErrorLogPath(qint32 &number, QString &description);
// The log's lines with the answer's header first (lines[0]); empty when
// nothing was read. Returns the error number of the last query (0 on success).
qint32 ReadAgentErrorLog(QStringList &lines, QString &description);

class fAgentLg : public QDialog {
  Q_OBJECT
public:
  explicit fAgentLg(QWidget *parent = nullptr);

  // The lines (header first) and the grid filled from them.
  void Stuff(const QStringList &lines);
  // Fills the grid from the lines kept, with the filters as they stand.
  void FillGrid();
  // The toolbar's Refresh.
  void RefreshLog();

  QAction *Button(const QString &key) const;
  QTableWidget *Flex() const { return flex_; }
  QProgressBar *pBar() const { return pBar_; }
  QLabel *Label(int i) const { return label_[i]; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void showDetail(int row);

  QStringList lines_;
  bool activated_ = false;
  QToolBar *tBar_;
  QComboBox *cbo_;
  QLineEdit *txtFilter_;
  QLabel *label_[3];
  QTableWidget *flex_;
  QProgressBar *pBar_;
};

// Reads the log and shows it modally over parent; an error is shown instead.
void ShowAgentErrorLog(QWidget *parent);

} // namespace agent
