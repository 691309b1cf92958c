#include "ConsoleCommands.h"
#include "ExplorerMain.h"
#include "fConnect.h"
#include "fLista.h"
#include "mainModStart.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("septima"));
  // The connect dialog lists the servers found on the network in the list dialog.
  fConnect::SetServerListChooser(&fLista::ChooseAvailableServer);
  console::RegisterCommands();
  const bool started = mainMod::Main([]() -> QWidget * { return explorer::CreateMainWindow(); });
  if (!started)
    return 0; // another instance runs
  return app.exec();
}
