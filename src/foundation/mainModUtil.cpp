#include "mainModUtil.h"

#include "mainMod.h"
#include "DmoScriptText.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTableWidget>
#include <QTextEdit>

#include <cmath>

namespace mainMod {

namespace {
int g_beeps = 0;
bool g_insertOff = true;

class InsertKeyWatcher : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *obj, QEvent *ev) override {
    if (ev->type() == QEvent::KeyPress && obj->isWidgetType() &&
        static_cast<QWidget *>(obj) == QApplication::focusWidget()) {
      auto *ke = static_cast<QKeyEvent *>(ev);
      if (ke->key() == Qt::Key_Insert && ke->modifiers() == Qt::NoModifier && !ke->isAutoRepeat())
        g_insertOff = !g_insertOff;
    }
    return false;
  }
};

class ContextMenuBlocker : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *obj, QEvent *ev) override {
    if (ev->type() == QEvent::ContextMenu)
      return true;
    if (ev->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(ev)->button() == Qt::RightButton) {
      QWidget *w = qobject_cast<QWidget *>(obj);
      // The viewport of a text editor forwards to its editor.
      if (w && !qobject_cast<QLineEdit *>(w) && w->parentWidget() &&
          qobject_cast<QAbstractScrollArea *>(w->parentWidget()))
        w = w->parentWidget();
      BlockContextMenu(w);
      return true;
    }
    return false;
  }
};
} // namespace

void NormalCursor() {
  while (QGuiApplication::overrideCursor())
    QGuiApplication::restoreOverrideCursor();
}

WaitCursor::WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }

void Beep() {
  ++g_beeps;
  QApplication::beep();
}
int BeepCount() { return g_beeps; }

void CenterForm(QWidget *window) {
  if (!window)
    return;
  QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect area = screen->geometry();
  const QSize size = window->frameGeometry().size();
  window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void PrepareForm(QWidget *window) {
  if (!window)
    return;
  window->setMinimumSize(window->size());
  CenterForm(window);
}

int CaptionWidth(const QString &caption) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true); // title bars mostly draw their text bold
  const QFontMetrics metrics(font);
  // The text is centred between the icon and three buttons, each about as
  // wide as the bar is high.
  const int button = metrics.height() + 6;
  return metrics.horizontalAdvance(caption) + 2 * 3 * button + 16;
}

void FitCaption(QWidget *window) {
  if (!window)
    return;
  const int wanted = CaptionWidth(window->windowTitle());
  if (window->width() >= wanted)
    return;
  const int grow = wanted - window->width();
  window->setGeometry(window->x() - grow / 2, window->y(), wanted, window->height());
}

QString GetTempFolder() {
  QString folder = QDir::tempPath();
  if (!folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  return folder;
}

QString GetShortPath(const QString &path) {
  const QFileInfo fi(path);
  return fi.exists() ? fi.absoluteFilePath() : QString();
}

QByteArray ToOemText(const QString &text) {
  return SQLDMO::oemText(text);
}

// The console behaves as on the NT family: Unicode file names and paths.
bool IsWindowsNT() { return true; }

QString GetLocalComputerName() {
  const QString name = QSysInfo::machineHostName();
  return name.isEmpty() ? GetText(12) : name;
}

bool IsInsertKeyOff() { return g_insertOff; }
void SetInsertKeyOff(bool off) { g_insertOff = off; }

void TrackInsertKey() {
  static QPointer<InsertKeyWatcher> watcher;
  if (!watcher && qApp) {
    watcher = new InsertKeyWatcher(qApp);
    qApp->installEventFilter(watcher);
  }
}

void ApplyOvertype(QLineEdit *box) {
  if (!box || !IsInsertKeyOff() || box->hasSelectedText())
    return;
  if (box->maxLength() == 1)
    box->setCursorPosition(0);
  const int c = box->cursorPosition();
  if (c < box->text().size())
    box->setSelection(c, 1);
}

void BlockContextMenu(QWidget *box) {
  ShowInfo(box ? box->window() : nullptr, GetText(1998));
  if (box) {
    box->setEnabled(false);
    box->setEnabled(true);
  }
}

void InstallContextMenuBlock(QWidget *box) {
  if (!box)
    return;
  auto *blocker = new ContextMenuBlocker(box);
  box->installEventFilter(blocker);
  if (auto *area = qobject_cast<QAbstractScrollArea *>(box))
    area->viewport()->installEventFilter(blocker);
}

int LimitComboText(QComboBox *combo, int length) {
  if (!combo || !combo->lineEdit())
    return 0;
  combo->lineEdit()->setMaxLength(length > 0 ? length : 32767);
  return 1;
}

bool HasVScrollBar(const QAbstractScrollArea *area) {
  return area && area->verticalScrollBar() && area->verticalScrollBar()->isVisible();
}

int ComboIndexOfText(const QString &text, const QComboBox *combo) {
  if (!combo)
    return -1;
  for (int i = 0; i < combo->count(); ++i)
    if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QString PadText(bool bRight, const QString &text, int width) {
  if (width <= 0)
    return QString();
  const QString t = text.trimmed();
  if (t.size() >= width)
    return t.left(width);
  return bRight ? t.rightJustified(width, QLatin1Char(' ')) : t.leftJustified(width, QLatin1Char(' '));
}

QString DateText(const QDateTime &value) {
  if (!value.isValid())
    return QString();
  return value.time() == QTime(0, 0) ? value.toString(QStringLiteral("dd/MM/yyyy"))
                                     : value.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString DateText(const QDate &value) { return value.isValid() ? value.toString(QStringLiteral("dd/MM/yyyy")) : QString(); }

QString FormatTypeLength(const QString &type, int length) {
  static const QStringList withLength = {QStringLiteral("char"),    QStringLiteral("nchar"),
                                         QStringLiteral("varchar"), QStringLiteral("nvarchar"),
                                         QStringLiteral("binary"),  QStringLiteral("varbinary")};
  if (withLength.contains(type.toLower()))
    return type + QStringLiteral(" ( ") + QString::number(length) + QStringLiteral(" )");
  return type + QStringLiteral(" { ") + QString::number(length) + QStringLiteral(" }");
}

QString StripTypeLength(const QString &text) {
  const int brace = text.indexOf(QLatin1Char('{'));
  return (brace < 0 ? text : text.left(brace)).trimmed();
}

void FixGridHeader(QTableWidget *grid) {
  if (!grid)
    return;
  const bool empty = grid->rowCount() < 1;
  grid->setProperty("emptyList", empty);
  for (int c = 0; c < grid->columnCount(); ++c) {
    QTableWidgetItem *h = grid->horizontalHeaderItem(c);
    if (!h) {
      h = new QTableWidgetItem;
      grid->setHorizontalHeaderItem(c, h);
    }
    if (empty)
      h->setBackground(QApplication::palette().color(QPalette::Inactive, QPalette::Mid));
    else
      h->setData(Qt::BackgroundRole, QVariant());
  }
  grid->horizontalHeader()->setVisible(true);
}

bool MustConfirmOpenAll(bool bTable) {
  const QString v = INIbas::ReadSetting(bTable ? AppSettingId::DefaultTblOpenAll : AppSettingId::DefaultViewOpenAll);
  return v.trimmed().toDouble() == 0.0;
}

qint32 GetMaxRows(int kind) {
  AppSettingId id = AppSettingId::DefaultQryMaxRows;
  qint32 def = 2000;
  if (kind == 0) {
    id = AppSettingId::DefaultQryMaxRowsTbl;
    def = 100;
  } else if (kind == 1) {
    id = AppSettingId::DefaultQryMaxRowsView;
    def = 100;
  }
  bool ok = false;
  const double d = INIbas::ReadSetting(id).trimmed().toDouble(&ok);
  qint32 value = 0;
  if (ok && std::isfinite(d) && std::fabs(d) < 2147483647.0)
    value = static_cast<qint32>(std::nearbyint(d));
  if (value == 0) {
    INIbas::WriteSetting(id, QString::number(def));
    value = def;
  }
  return value;
}

QString MakeTempFile(const QString &prefix) {
  const QString folder = GetTempFolder();
  const QString stem = prefix.left(3);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const quint32 n = QRandomGenerator::global()->bounded(1u, 0x10000u);
    const QString path = folder + stem + QString::number(n, 16).toUpper() + QStringLiteral(".TMP");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      return path;
    if (!QFileInfo::exists(path))
      return QString(); // the folder refuses new files
  }
  return QString();
}

QString DecodeTextBytes(const QByteArray &bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    QStringDecoder dec(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    QString s = dec(bytes.mid(2));
    return s;
  }
  // UTF-16LE without a mark: even length, most odd bytes zero, few even ones.
  if (bytes.size() >= 4 && bytes.size() % 2 == 0) {
    qsizetype oddZero = 0, evenZero = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i)
      if (bytes[i] == '\0')
        ++((i % 2) ? oddZero : evenZero);
    const qsizetype units = bytes.size() / 2;
    if (oddZero * 10 >= units * 7 && evenZero * 10 < units) {
      QStringDecoder dec(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
      return dec(bytes);
    }
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8(bytes);
  if (!utf8.hasError()) {
    if (s.startsWith(QChar(0xFEFF)))
      s.remove(0, 1);
    return s;
  }
  // Windows-1252: Latin-1 with the 0x80-0x9F block.
  static const char16_t cp1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  QString out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += (b >= 0x80 && b < 0xA0) ? QChar(cp1252[b - 0x80]) : QChar(b);
  }
  return out;
}

qint32 ReadTextFile(const QString &path, QString &text, QString &description) {
  QFile f(path);
  if (!f.exists()) {
    description = QStringLiteral("File not found");
    return 53;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    description = QStringLiteral("Path/File access error");
    return 75;
  }
  text = DecodeTextBytes(f.readAll());
  return 0;
}

qint32 LoadTextFile(const QString &path, QTextEdit *richText, QString &description) {
  QString text;
  const qint32 rc = ReadTextFile(path, text, description);
  if (rc == 0 && richText)
    richText->setPlainText(text);
  return rc;
}

qint32 LoadTextFile(const QString &path, QPlainTextEdit *richText, QString &description) {
  QString text;
  const qint32 rc = ReadTextFile(path, text, description);
  if (rc == 0 && richText)
    richText->setPlainText(text);
  return rc;
}

namespace {
bool isPasteKey(const QKeyEvent *e) {
  const Qt::KeyboardModifiers m = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  return (e->key() == Qt::Key_Insert && (m & Qt::ShiftModifier)) ||
         (e->key() == Qt::Key_V && (m & Qt::ControlModifier));
}
template <class Edit> bool pastePlain(Edit *edit, const QKeyEvent *event) {
  if (!edit || !event || !isPasteKey(event))
    return false;
  const QMimeData *data = QApplication::clipboard()->mimeData();
  if (data && data->hasText()) {
    edit->insertPlainText(data->text());
  } else {
    Beep();
  }
  return true;
}
} // namespace

bool PastePlainText(QTextEdit *richText, const QKeyEvent *event) { return pastePlain(richText, event); }
bool PastePlainText(QPlainTextEdit *richText, const QKeyEvent *event) { return pastePlain(richText, event); }

void ApplyFontSetting(FontSettingId id, QWidget *control, QString &fontText) {
  if (!control)
    return;
  const QFont kept = control->font();
  fontText = kept.family() + QLatin1Char('\\') + QString::number(kept.pointSizeF());
  AppSettingId sid = AppSettingId::DefaultFontTSql;
  if (id == FontSettingId::Grid)
    sid = AppSettingId::QueryFontGrd;
  else if (id == FontSettingId::Results)
    sid = AppSettingId::QueryFontRes;
  const QString setting = INIbas::ReadSetting(sid).trimmed();
  const int slash = setting.indexOf(QLatin1Char('\\'));
  if (setting.isEmpty() || slash < 0)
    return;
  const QString face = setting.left(slash).trimmed();
  bool ok = false;
  const double size = setting.mid(slash + 1).trimmed().toDouble(&ok);
  // An empty face or an impossible size keeps the former font.
  if (face.isEmpty() || !ok || !(size > 0.0) || size > 2048.0) {
    control->setFont(kept);
    return;
  }
  QFont f = kept;
  f.setFamily(face);
  f.setPointSizeF(size);
  control->setFont(f);
  fontText = face + QLatin1Char('\\') + QString::number(size);
}

void ShowInfo(QWidget *parent, const QString &text) {
  QMessageBox box(QMessageBox::Information, ExeBaseName(), text, QMessageBox::Ok, parent);
  box.exec();
}

void ShowError(QWidget *parent, qint32 number, const QString &description) {
  QMessageBox box(QMessageBox::Critical, ExeBaseName(),
                  GetText(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') + description,
                  QMessageBox::Ok, parent);
  box.exec();
}

} // namespace mainMod
