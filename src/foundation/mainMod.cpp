#include "mainMod.h"

#include "INIbas.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <vector>

// The text table is compiled into a static library; make sure its resource
// is linked in and registered.
static void initTextResource() { Q_INIT_RESOURCE(resources); }

namespace mainMod {

QString gLanguage;
QString gCurServer;

QString ProgramFolder() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty())
    base = QDir::homePath() + QStringLiteral("/.config");
  const QString folder = base + QStringLiteral("/septima");
  // Asked for on every text lookup: one mkdir call when the folder exists.
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno == ENOENT)
    QDir().mkpath(folder);
  return folder;
}

QString ExeBaseName() { return QStringLiteral("septima"); }

QString DataFolder() {
  // Installed: <prefix>/share/septima next to <prefix>/bin; in a build tree:
  // the source tree's data folder.
  const QString appDir = QCoreApplication::applicationDirPath();
  const QString installed = QDir::cleanPath(appDir + QStringLiteral("/../share/septima"));
  if (!appDir.isEmpty() && QFileInfo::exists(installed + QStringLiteral("/Readme.txt")))
    return installed;
  if (QFileInfo::exists(QStringLiteral(SEPTIMA_BUILD_DATA_DIR "/Readme.txt")))
    return QStringLiteral(SEPTIMA_BUILD_DATA_DIR);
  return QStringLiteral(SEPTIMA_DATA_DIR);
}

namespace {

constexpr int kTextIds = 3000; // ids 0..2999; English entry = id + 3000

std::vector<QString> &textTable() {
  static std::vector<QString> table;
  return table;
}

void loadTable(const QString &tsv) {
  std::vector<QString> &table = textTable();
  table.assign(2 * kTextIds, QString());
  const QStringList lines = tsv.split(u'\n');
  for (QString line : lines) {
    if (line.endsWith(u'\r'))
      line.chop(1);
    if (line.isEmpty() || line.startsWith(u'#'))
      continue;
    const QStringList f = line.split(u'\t');
    bool ok = false;
    const int id = f.value(0).trimmed().toInt(&ok);
    if (!ok || id < 0 || id >= kTextIds)
      continue;
    table[id + kTextIds] = f.value(1);
    table[id] = f.value(2);
  }
}

const std::vector<QString> &builtInTable() {
  std::vector<QString> &table = textTable();
  if (table.empty()) {
    initTextResource();
    QFile f(QStringLiteral(":/septima/texts.tsv"));
    QString tsv;
    if (f.open(QIODevice::ReadOnly))
      tsv = QString::fromUtf8(f.readAll());
    loadTable(tsv);
  }
  return table;
}

// A language name becomes a file name in the program folder: it must not be
// able to name a file anywhere else.
bool isSafeLanguageName(const QString &language) {
  return !language.isEmpty() && !language.contains(u'/') && !language.contains(u'\\') && !language.contains(QChar(0)) &&
         language != u"." && language != u"..";
}

// Language names are case-insensitive (the language setting may say "italiano"
// for Italiano.lng): an existing file of another case is the language's file.
QString languagePath(const QString &language) {
  const QString folder = ProgramFolder();
  const QString exact = folder + u'/' + language + QStringLiteral(".lng");
  if (QFileInfo::exists(exact))
    return exact;
  const QString wanted = language + QStringLiteral(".lng");
  const QStringList files = QDir(folder).entryList({QStringLiteral("*.lng"), QStringLiteral("*.LNG")}, QDir::Files);
  for (const QString &name : files)
    if (name.compare(wanted, Qt::CaseInsensitive) == 0)
      return folder + u'/' + name;
  return exact;
}

} // namespace

QString BuiltInText(int entry) {
  const std::vector<QString> &table = builtInTable();
  if (entry < 0 || entry >= int(table.size()))
    return QString();
  return table[size_t(entry)];
}

void SetBuiltInTextTable(const QString &tsv) {
  if (tsv.isEmpty()) {
    textTable().clear();
    return;
  }
  loadTable(tsv);
}

QString GetLanguageFile() {
  if (gLanguage.isEmpty() || !isSafeLanguageName(gLanguage))
    gLanguage = QStringLiteral("English");
  return languagePath(gLanguage);
}

QString FindLanguageFile(const QString &language) {
  if (!isSafeLanguageName(language))
    return QString();
  const QString path = languagePath(language);
  return QFileInfo(path).isFile() ? path : QString();
}

QString GetText(int id, const QString &language) {
  if (id < 0 || id >= kTextIds)
    return QString();
  QString file = FindLanguageFile(language);
  if (file.isEmpty())
    file = GetLanguageFile();
  const QString key = QString::number(id);
  QString text = INIbas::ReadIniValue(QStringLiteral("LANGUAGE"), key, file);
  if (!text.isEmpty())
    return text;
  // Language files complete themselves: the English text is stored for next time.
  text = BuiltInText(id + kTextIds);
  INIbas::WriteIniValue(QStringLiteral("LANGUAGE"), key, text, file);
  return text;
}

QLocale LanguageLocale(const QString &language) {
  const QString name = language.trimmed();
  if (name.isEmpty())
    return QLocale::c();
  const QList<QLocale> all = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
  for (const QLocale &l : all) {
    if (l.language() == QLocale::C)
      continue;
    if (name.compare(l.nativeLanguageName(), Qt::CaseInsensitive) == 0 ||
        name.compare(QLocale::languageToString(l.language()), Qt::CaseInsensitive) == 0)
      return QLocale(l.language());
  }
  return QLocale::c();
}

bool LoadQtTranslations(const QString &language) {
  static std::unique_ptr<QTranslator> installed;
  if (!QCoreApplication::instance())
    return false;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  const QLocale locale = LanguageLocale(language);
  if (locale.language() == QLocale::C || locale.language() == QLocale::English)
    return false;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

QString ReplaceTokens(const QString &text, const QStringList &tokens, const QStringList &values) {
  QString out = text;
  for (qsizetype i = 0; i < tokens.size(); ++i) {
    if (i >= values.size() || tokens[i].isEmpty())
      continue;
    out.replace(tokens[i], values[i], Qt::CaseInsensitive);
  }
  return out;
}

} // namespace mainMod
