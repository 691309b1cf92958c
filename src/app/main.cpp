#include "frmMain.h"
#include "mainModStart.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("septima"));
  const bool started = mainMod::Main([]() -> QWidget * {
    auto *w = new frmMain;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->Form_Load();
    return w;
  });
  if (!started)
    return 0; // another instance runs
  return app.exec();
}
