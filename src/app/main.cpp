#include "ConsoleCommands.h"
#include "fConnect.h"
#include "fLista.h"
#include "frmMain.h"
#include "mainModStart.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("septima"));
  // The connect dialog lists the servers found on the network in the list dialog.
  fConnect::SetServerListChooser(&fLista::ChooseAvailableServer);
  console::RegisterCommands();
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
