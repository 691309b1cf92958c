#pragma once
// Program-wide basics: the program folder, UI texts by id and token replacement.
// Other groups of mainMod helpers live in mainModUtil.h (window and text
// utilities) and the server-access headers.

#include <QLocale>
#include <QString>
#include <QStringList>

namespace mainMod {

// Name of the current language, also the base name of its language file.
// Empty means "English".
extern QString gLanguage;

// Key (section name) of the connected server's entry in the registered-servers
// file; empty while no server was chosen.
extern QString gCurServer;

// The per-user program folder ($XDG_CONFIG_HOME/septima), made on first use.
QString ProgramFolder();
// The executable's base name ("septima"): names the settings and servers files.
QString ExeBaseName();
// The folder with the files installed beside the program (Readme.txt, ...).
QString DataFolder();

// UI text `id` (0..2999) of `language` when its file exists, else of the
// current language; a missing text comes from the built-in English table and
// is written into the language file.
QString GetText(int id, const QString &language = QString());
QString GetLanguageFile();
QString FindLanguageFile(const QString &language);

// The locale a language's name stands for, in its own tongue or in English
// ("Italiano", "Italian"); the C locale when no language has that name.
QLocale LanguageLocale(const QString &language);
// Makes Qt's own texts (standard buttons, the file and font dialogs) speak
// `language`; false when there is no translation for it (English needs none).
bool LoadQtTranslations(const QString &language);

// Replaces every occurrence (case-insensitive) of tokens[i] by values[i], in order.
// A token without a value, or an empty token, changes nothing.
QString ReplaceTokens(const QString &text, const QStringList &tokens, const QStringList &values);

// Entry `entry` of the built-in text table (0..2999 Italian, 3000..5999
// English); empty when the table has no such entry.
QString BuiltInText(int entry);
// Replaces the built-in table by `tsv` (same format as the compiled-in table);
// an empty text brings back the compiled-in table. Meant for tests.
void SetBuiltInTextTable(const QString &tsv);

} // namespace mainMod
