#pragma once
// Opens a document with its associated program, or an address ("mailto:",
// "http://") with the user's handler. Nothing is ever run as a program here:
// a document that happens to be executable is opened, not started.

#include <QString>

namespace shellW {

// Every verb ("Open", ...) opens; parameters and the show command have no
// meaning for documents. A relative file is taken in sFolder. With bWait the call returns after five seconds, events still running.
// Returns false when nothing could be started.
bool RunShellExecute(const QString &sOperation, const QString &sFile, const QString &sParameters,
                     const QString &sFolder, qint32 iShowCmd, bool bWait);

} // namespace shellW
