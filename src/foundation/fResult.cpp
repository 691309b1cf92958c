/*
 * One resizable window around a plain-text editor that serves as viewer, confirmation, script
 * saver or object editor, depending on the code given to Action. Action sets captions, visible
 * buttons, fonts and the read-only state; cmdClicked later branches on the same action_ to
 * confirm, write a file or save to the server. dirty_ and busy_ together control the Save button.
 * Closing with close() passes through closeEvent, which can refuse, whereas done() ends the dialog
 * without it. An object browser can share the splitter with the editor, its width being kept in
 * twips.
 */
#include "fResult.h"

#include "INIbas.h"
#include "ObjBr.h"
#include "Twips.h"
#include "WindowHost.h"
#include "cOpen.h"
#include "cPUpMenu.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

using Twips::ToPixels;

constexpr int kMinWidth = 6030;   // twips: the design size is the minimum
constexpr int kMinHeight = 4245;
constexpr int kSplitMargin = 1800; // the splitter keeps this far from either side

QString text(int id) { return mainMod::GetText(id); }

fResult::RefreshHook &refreshHook() {
  // A function-local static is built on first use, so SetRefreshHook may be called early in
  // start-up. The default tells the current host which kind of object changed; a folder other than
  // RefreshStoredProcedures counts as views.
  static fResult::RefreshHook hook = [](qint32 folder, const QString &dbName) {
    host::current()->objectsChanged(
        dbName, folder == fResult::RefreshStoredProcedures ? host::Objects::Procedures : host::Objects::Views);
  };
  return hook;
}

// NUL-separated label and pattern pairs, as cOpen takes them.
QString filters(std::initializer_list<QString> parts) {
  // Each part gets its own NUL, the last one included: the parts "SQL" and "*.sql" give
  // "SQL\0*.sql\0".
  QString out;
  for (const QString &p : parts)
    out += p + QChar(u'\0');
  return out;
}

bool isObjectEditor(qint32 mode) {
  // In these modes typing marks the text as changed and Save depends on it. The index script
  // editor is not among them, so its Save button needs no change.
  return mode == fResult::ProcedureEditor || mode == fResult::TriggerEditor || mode == fResult::ViewEditor;
}

} // namespace

// ---------------------------------------------------------------- the editor

ResultEditor::ResultEditor(QWidget *parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("tRes"));
  setAcceptDrops(true);
  // The editor shows no menu of its own; the request arrives as a signal, and fResult answers it
  // with its own menu.
  setContextMenuPolicy(Qt::CustomContextMenu);
}

void ResultEditor::SetText(const QString &text) {
  // A single CRLF decides for the whole text: "a\r\nb\nc" comes back from Text() as "a\r\nb\r\nc".
  // It is noted before setPlainText, whose textChanged signal may already make a listener call
  // Text().
  lineEnd_ = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  setPlainText(text);
}

QString ResultEditor::Text() const {
  // The raw text keeps no-break spaces, which the plain-text form turns into blanks.
  QString t = document()->toRawText();
  // The document separates paragraphs with U+2029 and soft line breaks with U+2028. Both become a
  // line feed first, so that one replacement can then apply the remembered line end.
  t.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
  t.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
  if (lineEnd_ != QLatin1String("\n"))
    t.replace(QLatin1Char('\n'), lineEnd_);
  return t;
}

bool ResultEditor::canInsertFromMimeData(const QMimeData *source) const {
  if (isReadOnly())
    return false;
  // URLs count as insertable so that a file dragged over the editor is let through to dropEvent.
  return source->hasUrls() || QPlainTextEdit::canInsertFromMimeData(source);
}

void ResultEditor::insertFromMimeData(const QMimeData *source) {
  if (!isReadOnly())
    QPlainTextEdit::insertFromMimeData(source);
}

void ResultEditor::dropEvent(QDropEvent *event) {
  const QMimeData *data = event->mimeData();
  // insertPlainText ignores the read-only state, so it has to be tested here before the drop is
  // used.
  if (isReadOnly() || !data) {
    event->ignore();
    return;
  }
  if (data->hasUrls()) {
    // The first local file wins and the others are ignored. Without a local file, a web link for
    // example, the drop falls through to its text.
    for (const QUrl &url : data->urls()) {
      if (url.isLocalFile()) {
        event->acceptProposedAction();
        emit fileDropped(url.toLocalFile());
        return;
      }
    }
  }
  if (data->hasText() && !data->text().isEmpty()) {
    // Dropped text replaces the selection, at the caret.
    insertPlainText(data->text());
    event->acceptProposedAction();
    return;
  }
  event->ignore();
}

// ---------------------------------------------------------------- the window

void fResult::SetRefreshHook(RefreshHook hook) { refreshHook() = std::move(hook); }

fResult::fResult(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fResult"));
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  // Must come before anything that can cause a resize or show event, because those handlers use
  // objBr_ without a null check.
  buildControls();
  setMinimumSize(ToPixels(kMinWidth), ToPixels(kMinHeight));
  resize(ToPixels(9600), ToPixels(6600));
  mainMod::CenterForm(this);
}

fResult::~fResult() = default;

void fResult::buildControls() {
  lbl_ = new QLabel(text(115));
  lbl_->setObjectName(QStringLiteral("lbl"));
  cbo_ = new QComboBox;
  cbo_->setObjectName(QStringLiteral("cbo"));
  cbo_->setMinimumContentsLength(24);
  lbl_->setBuddy(cbo_);
  // Shares the header row with the combo and wears the selection colours. It starts hidden; while
  // it is visible, button 1 does not begin another trigger.
  lblNewI_ = new QLabel;
  lblNewI_->setObjectName(QStringLiteral("lblNewI"));
  lblNewI_->setAutoFillBackground(true);
  lblNewI_->setFrameShape(QFrame::Box);
  QPalette pal = lblNewI_->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
  pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
  lblNewI_->setPalette(pal);
  lblNewI_->hide();

  chkWWrap_ = new QCheckBox(text(1934));
  chkWWrap_->setObjectName(QStringLiteral("chkWWrap"));
  chkWWrap_->setToolTip(text(1935));
  chkOBR_ = new QCheckBox(text(1302));
  chkOBR_->setObjectName(QStringLiteral("chkOBR"));
  chkOBR_->hide();

  tRes_ = new ResultEditor;
  tRes_->installEventFilter(this);
  objBr_ = new ObjBr;
  objBr_->setObjectName(QStringLiteral("ObjBr"));
  objBr_->hide();
  splitter_ = new QSplitter(Qt::Horizontal);
  splitter_->setObjectName(QStringLiteral("splitter"));
  // The panes move when the mouse is released and not during the drag, so splitterMoved reports
  // the final position for SizeControls to correct.
  splitter_->setOpaqueResize(false);
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(objBr_);
  splitter_->addWidget(tRes_);
  // Extra width goes to the editor; the browser keeps its size when the window grows.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  // Handle 0 of a QSplitter is always hidden. Handle 1 lies between the two panes and exists only
  // once both have been added.
  splitter_->handle(1)->setObjectName(QStringLiteral("imgSplitter"));
  // Editor and handle together keep the margin on the right, hence the handle's width is taken
  // off.
  tRes_->setMinimumWidth(ToPixels(kSplitMargin) - splitter_->handleWidth());

  // The position is the button's fixed role in cmdClicked: 0 closes, 1 starts a trigger or sets
  // NULL, 2 saves or confirms, 3 drops a trigger. Action may change a caption but not the
  // position.
  const int captions[4] = {997, 103, 29, 8};
  for (int i = 0; i < 4; ++i) {
    cmd_[i] = new QPushButton(text(captions[i]));
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    cmd_[i]->setAutoDefault(false);
    connect(cmd_[i], &QPushButton::clicked, this, [this, i] { cmdClicked(i); });
  }
  for (int i = 1; i < 4; ++i)
    cmd_[i]->hide();

  auto *header = new QHBoxLayout;
  header->addWidget(lbl_);
  header->addWidget(cbo_, 1);
  header->addWidget(lblNewI_, 1);
  auto *options = new QHBoxLayout;
  options->addWidget(chkWWrap_);
  options->addStretch(1);
  options->addWidget(chkOBR_);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(cmd_[0]);
  buttons->addStretch(1);
  buttons->addWidget(cmd_[1]);
  buttons->addWidget(cmd_[2]);
  buttons->addWidget(cmd_[3]);
  auto *layout = new QVBoxLayout(this);
  const int gap = ToPixels(75);
  layout->setContentsMargins(gap, gap, gap, gap);
  layout->setSpacing(gap);
  layout->addLayout(header);
  layout->addLayout(options);
  layout->addWidget(splitter_, 1);
  layout->addLayout(buttons);

  // Loading text also raises textChanged, so in an object editor SetText marks the text as changed
  // until SetDirty(false) is called.
  connect(tRes_, &QPlainTextEdit::textChanged, this, [this] {
    if (isObjectEditor(action_))
      SetDirty(true);
  });
  connect(tRes_, &ResultEditor::fileDropped, this, &fResult::fileDropped);
  connect(tRes_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { showEditorMenu(tRes_->viewport()->mapToGlobal(pos)); });
  connect(chkWWrap_, &QCheckBox::clicked, this, &fResult::wordWrapClicked);
  connect(chkOBR_, &QCheckBox::clicked, this, &fResult::obrClicked);
  connect(splitter_, &QSplitter::splitterMoved, this, [this](int pos, int) {
    // SizeControls corrects x in place, so the width remembered is the one really applied. Its
    // setSizes call does not emit splitterMoved, so this does not run again.
    float x = float(Twips::FromPixels(pos));
    SizeControls(x);
    browserWidth_ = x;
  });
  // Fires for a selection made by code as well as by the user.
  connect(cbo_, &QComboBox::currentIndexChanged, this, [this](int) { loadTrigger(); });
  connect(objBr_, &ObjBr::QueryUnload, this, [this](bool &) { hideBrowser(); });
  // The browser asks for a connection through these references; it gets the window's server and
  // the request is not cancelled.
  connect(objBr_, &ObjBr::RefreshRequest, this, [this](std::shared_ptr<SQLDMO::SQLServer> &oSql, bool &bCancel) {
    oSql = server();
    bCancel = false;
  });
}

// The connection passed to ShowObjectBrowser takes precedence; without one the host's current
// connection is used.
std::shared_ptr<SQLDMO::SQLServer> fResult::server() const { return server_ ? server_ : host::current()->server(); }

void fResult::SetText(const QString &text) { tRes_->SetText(text); }
QString fResult::Text() const { return tRes_->Text(); }

void fResult::WWrapVisible(bool bVal) { chkWWrap_->setVisible(bVal); }

void fResult::SetDirty(bool bVal) {
  dirty_ = bVal;
  refreshSaveButton();
}

void fResult::refreshSaveButton() {
  // An object editor's Save acts only on a change.
  if (isObjectEditor(action_))
    cmd_[2]->setEnabled(dirty_ && !busy_);
  else
    cmd_[2]->setEnabled(!busy_);
}

void fResult::setHeaderVisible(bool on) {
  lbl_->setVisible(on);
  cbo_->setVisible(on);
  // Hiding the header also hides the new-name label, but showing it does not bring the label back.
  if (!on)
    lblNewI_->hide();
}

void fResult::setButtons(bool c1, bool c2, bool c3) {
  cmd_[1]->setVisible(c1);
  cmd_[2]->setVisible(c2);
  cmd_[3]->setVisible(c3);
}

void fResult::Action(qint32 i) {
  // Stored first because cmdClicked, reject, the editor menu and refreshSaveButton all branch on
  // it. Buttons 1 to 3 start hidden, so a case names just those it needs, and an unknown code
  // leaves Close alone.
  action_ = i;
  const QFont tsql = INIbas::GetTSqlFont();
  // Exactly one button may be the default; passing nullptr clears them all, after which Enter
  // presses none.
  auto makeDefault = [this](QPushButton *b) {
    for (QPushButton *c : cmd_)
      c->setDefault(c == b);
  };
  switch (i) {
  case TextView:
  case FormatFileView:
  case TextConfirm:
    setHeaderVisible(false);
    tRes_->setReadOnly(true);
    tRes_->setFont(tsql);
    // The confirmation is the plain view plus an OK button that answers Enter.
    if (i == TextConfirm) {
      cmd_[2]->setText(text(80));
      cmd_[2]->show();
      makeDefault(cmd_[2]);
    }
    break;
  case TextEdit:
    helpTopic_ = 200;
    setHeaderVisible(false);
    cmd_[2]->setText(text(80));
    cmd_[2]->show();
    break;
  case BackupScript:
  case RestoreScript:
    helpTopic_ = i == BackupScript ? 153 : 154;
    setHeaderVisible(false);
    cmd_[2]->show();
    makeDefault(cmd_[2]);
    tRes_->setFont(tsql);
    break;
  case ProcedureEditor:
  case ViewEditor:
    helpTopic_ = i == ProcedureEditor ? 261 : 253;
    setHeaderVisible(false);
    setButtons(false, true, false);
    tRes_->setReadOnly(false);
    tRes_->setFont(tsql);
    break;
  case TriggerEditor:
    helpTopic_ = 1200;
    setButtons(true, true, true);
    lbl_->show();
    cbo_->show();
    tRes_->setFont(tsql);
    break;
  case IndexScriptEditor:
    helpTopic_ = 203;
    setHeaderVisible(false);
    setButtons(false, true, false);
    tRes_->setReadOnly(false);
    tRes_->setFont(tsql);
    // The script counts as changed before anything is typed. The field is set directly because the
    // button is refreshed at the end of this method anyway.
    dirty_ = true;
    break;
  case QueryTextEditor:
    setWindowTitle(text(82));
    setHeaderVisible(false);
    cmd_[2]->show();
    // Without a default button Enter cannot end the dialog by accident; F5 and Ctrl+E press OK
    // instead.
    makeDefault(nullptr);
    cmd_[0]->setText(text(1));
    cmd_[2]->setText(text(80));
    cmd_[2]->setToolTip(text(104));
    tRes_->setFont(tsql);
    break;
  case TextColumnEditor: {
    chkWWrap_->setChecked(true);
    // setChecked does not emit clicked, so the handler has to be called by hand for the wrap mode
    // to follow the box.
    wordWrapClicked();
    setHeaderVisible(false);
    cmd_[1]->show();
    cmd_[2]->show();
    makeDefault(nullptr);
    cmd_[0]->setText(text(1));
    cmd_[1]->setText(text(2727));
    cmd_[2]->setText(text(80));
    // name_ takes the place of the #1%# token and must therefore be set before Action is called.
    setWindowTitle(mainMod::ReplaceTokens(text(2728), {QStringLiteral("#1%#")}, {name_}));
    helpTopic_ = 1020;
    QString font;
    mainMod::ApplyFontSetting(FontSettingId::Grid, tRes_, font);
    break;
  }
  case ScriptView:
    tRes_->setReadOnly(true);
    cmd_[2]->show();
    setHeaderVisible(false);
    break;
  default:
    break;
  }
  // Done last, since both action_ and dirty_ may have changed above.
  refreshSaveButton();
}

void fResult::reject() {
  // Esc: only where Close is the cancel button.
  if (action_ == TextView || action_ == TextConfirm || action_ == FormatFileView)
    cmdClicked(0);
}

void fResult::cmdClicked(int index) {
  // A click moved the focus to the button; give it back to the editor so that typing can continue
  // if the window stays open.
  if (index > 0)
    tRes_->setFocus();
  switch (index) {
  case 0:
    // These two modes are plain questions, so the dialog ends at once as rejected. The others use
    // close(), which lets closeEvent wait for a running save or ask about changes.
    if (action_ == TextConfirm || action_ == TextEdit)
      done(QDialog::Rejected);
    else
      close();
    return;
  case 1:
    if (action_ == TriggerEditor) {
      if (!lblNewI_->isVisible())
        newTrigger();
    } else if (action_ == TextColumnEditor) {
      confirm_ = true;
      // Accepted like OK, but this flag tells the caller to store NULL and not the text.
      setNull_ = true;
      done(QDialog::Accepted);
    }
    return;
  case 2:
    switch (action_) {
    case TextConfirm:
    case TextEdit:
    case IndexScriptEditor:
    case TextColumnEditor:
      confirm_ = true;
      done(QDialog::Accepted);
      return;
    case QueryTextEditor:
      // A statement of blanks alone is not accepted, and the window stays open.
      if (Text().trimmed().isEmpty())
        return;
      confirm_ = true;
      done(QDialog::Accepted);
      return;
    case BackupScript:
    case RestoreScript:
      saveScript();
      return;
    case ScriptView:
      saveScript();
      done(QDialog::Accepted);
      return;
    case ProcedureEditor:
    case ViewEditor:
      // Repeats the condition of the button's enabled state, so a direct call with nothing changed
      // saves nothing.
      if (dirty_)
        saveObject();
      return;
    case TriggerEditor:
      if (dirty_)
        saveTrigger();
      return;
    default:
      return;
    }
  case 3:
    if (action_ == TriggerEditor)
      dropTrigger();
    return;
  default:
    return;
  }
}

bool fResult::editorKey(QKeyEvent *event) {
  // Tested before the read-only check, so the run keys work whether or not the text can be edited.
  if (action_ == QueryTextEditor && keyRunsQuery(event)) {
    cmd_[2]->click();
    return true;
  }
  // A read-only text: the editor's own keys, which paste nothing.
  if (tRes_->isReadOnly())
    return false;
  return mainMod::PastePlainText(tRes_, event);
}

bool fResult::keyRunsQuery(const QKeyEvent *event) {
  // Other modifier bits, such as the keypad flag, are masked out. The match is exact for the rest:
  // Ctrl+Shift+E does not run the query.
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  return (event->key() == Qt::Key_F5 && mods == Qt::NoModifier) ||
         (event->key() == Qt::Key_E && mods == Qt::ControlModifier);
}

void fResult::keyPressEvent(QKeyEvent *event) {
  // In the statement editor the window sees F5 and Ctrl+E before its controls.
  if (action_ == QueryTextEditor && keyRunsQuery(event)) {
    // click() does nothing on a disabled button, so the keys are ignored while busy_ holds Save
    // off.
    cmd_[2]->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool fResult::eventFilter(QObject *watched, QEvent *event) {
  // The filter sees keys before the editor does; a true result from editorKey keeps them from it.
  if (watched == tRes_ && event->type() == QEvent::KeyPress && editorKey(static_cast<QKeyEvent *>(event)))
    return true;
  return QDialog::eventFilter(watched, event);
}

void fResult::wordWrapClicked() {
  // Checked: lines do not wrap.
  tRes_->setLineWrapMode(chkWWrap_->isChecked() ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
}

// ------------------------------------------------------------ context menu

void fResult::BuildEditorMenu(cPUpMenu &menu) const {
  // The ids must stay in step with EditorMenuCommand: 1 cut, 2 copy, 3 paste, 5 select all, 7 save
  // to file, 8 load from file. 4 and 6 are separators.
  const bool locked = tRes_->isReadOnly();
  const QMimeData *clip = QApplication::clipboard()->mimeData();
  const bool clipText = clip && clip->hasText();
  menu.Add(text(1931), 1, false, locked);
  menu.Add(text(1932), 2);
  menu.Add(text(1933), 3, false, !clipText || locked);
  menu.Add(QString(), 4, true);
  menu.Add(text(1930), 5);
  if (action_ == FormatFileView || action_ == TextColumnEditor) {
    menu.Add(QString(), 6, true);
    menu.Add(text(29), 7);
  }
  if (action_ == TextColumnEditor)
    menu.Add(text(2726), 8);
}

void fResult::EditorMenuCommand(qint32 id) {
  QClipboard *clip = QApplication::clipboard();
  switch (id) {
  case 1:
  case 2: {
    // selectedText() separates paragraphs with U+2029, which other programs would not show as a
    // line break, so the editor's own line end is put in.
    const QString selected = tRes_->textCursor().selectedText().replace(QChar(QChar::ParagraphSeparator), tRes_->LineEnd());
    clip->clear();
    clip->setText(selected);
    // A cursor edits the document even when the editor is read-only, hence the test here besides
    // the greyed menu entry.
    if (id == 1 && !tRes_->isReadOnly())
      tRes_->textCursor().removeSelectedText();
    break;
  }
  case 3: {
    const QMimeData *data = clip->mimeData();
    // Checked again because the clipboard may have changed while the menu was open.
    if (data && data->hasText() && !tRes_->isReadOnly())
      tRes_->insertPlainText(data->text());
    break;
  }
  case 5:
    tRes_->selectAll();
    break;
  case 7:
    saveAs();
    break;
  case 8:
    loadFromFile();
    break;
  default:
    break;
  }
}

void fResult::showEditorMenu(const QPoint &global) {
  cPUpMenu menu;
  BuildEditorMenu(menu);
  const qint32 id = menu.Popup(this, global.x(), global.y());
  // The commands start at 1, so zero or less means nothing was chosen.
  if (id > 0)
    EditorMenuCommand(id);
}

// ------------------------------------------------------------------ files

void fResult::failure(qint32 number, const QString &description, int icon) const {
  mainMod::Beep();
  // The method is const so that const members can report errors; the message box needs a non-const
  // parent, hence the cast.
  QMessageBox box(QMessageBox::Icon(icon), mainMod::ExeBaseName(),
                  text(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') + description,
                  QMessageBox::Ok, const_cast<fResult *>(this));
  box.exec();
}

bool fResult::writeText(const QString &path, QString &description) const {
  // QSaveFile writes to a temporary file and replaces the target on commit, so a failure leaves an
  // existing file as it was.
  QSaveFile f(path);
  // Opened without the Text flag: on Windows that flag would turn the "\r\n" already supplied by
  // Text() into "\r\r\n".
  if (!f.open(QIODevice::WriteOnly)) {
    description = f.errorString();
    return false;
  }
  f.write(Text().toUtf8());
  // A failed write is remembered by QSaveFile and makes commit() return false, so this one test
  // covers both steps.
  if (!f.commit()) {
    description = f.errorString();
    return false;
  }
  return true;
}

void fResult::fileDropped(const QString &path) {
  QString content, description;
  // The file is read completely before the editor is touched, so an unreadable file leaves the
  // present text in place.
  const qint32 rc = mainMod::ReadTextFile(path, content, description);
  if (rc != 0) {
    failure(rc, description, QMessageBox::Information);
    return;
  }
  tRes_->clear();
  SetText(content);
}

void fResult::saveAs() {
  cOpen dlg;
  dlg.formHwnd = this;
  dlg.Title = text(450);
  dlg.Def_Dir = INIbas::GetUserSqlFolder();
  QString proposed = name_;
  if (action_ == FormatFileView) {
    dlg.Filter = filters({QStringLiteral("BCP fmt file (*.fmt)"), QStringLiteral("*.fmt"), text(101), QStringLiteral("*.*")});
    proposed = dbName_ + QLatin1Char('_') + name_;
  } else {
    dlg.Filter = filters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("*.txt"), text(101), QStringLiteral("*.*")});
  }
  // Dots become underscores so that part of an object name is not taken for an extension. In the
  // format-file view, database Sales and dbo.Orders give Sales_dbo_Orders.
  dlg.f_Name = proposed.replace(QLatin1Char('.'), QLatin1Char('_'));
  dlg.Do_Save();
  // Code 1 ends the method without a message; any other non-zero code is reported.
  if (dlg.ErrCode == 1)
    return;
  if (dlg.ErrCode != 0) {
    failure(dlg.ErrCode, dlg.ErrMsg, QMessageBox::NoIcon);
    return;
  }
  QString description;
  if (!writeText(dlg.FullPath, description))
    failure(75, description, QMessageBox::NoIcon);
}

void fResult::loadFromFile() {
  cOpen dlg;
  dlg.formHwnd = this;
  dlg.Title = text(908);
  dlg.Def_Dir = INIbas::GetUserSqlFolder();
  dlg.Filter = filters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("*.txt"), text(101), QStringLiteral("*.*")});
  dlg.Do_Open();
  if (dlg.ErrCode == 1)
    return;
  if (dlg.ErrCode != 0) {
    failure(dlg.ErrCode, dlg.ErrMsg, QMessageBox::NoIcon);
    return;
  }
  QString content, description;
  const qint32 rc = mainMod::ReadTextFile(dlg.FullPath, content, description);
  if (rc != 0) {
    failure(rc, description, QMessageBox::NoIcon);
    return;
  }
  // Reached only after a successful read; replaces the whole text and takes over the file's line
  // ends.
  SetText(content);
}

void fResult::saveScript() {
  cOpen dlg;
  dlg.formHwnd = this;
  // Serves the backup, restore and script views, which differ here in the dialog title alone.
  dlg.Title = text(action_ == BackupScript ? 2947 : action_ == RestoreScript ? 2948 : 102);
  dlg.Def_Dir = INIbas::GetUserSqlFolder();
  dlg.Filter = filters({QStringLiteral("Query File (*.Sql)"), QStringLiteral("*.sql"), QStringLiteral("Text Files (*.txt)"),
                        QStringLiteral("*.txt"), text(101), QStringLiteral("*.*")});
  dlg.f_Name = text(103) + QStringLiteral(".sql");
  dlg.Do_Save();
  if (dlg.ErrCode == 1)
    return;
  if (dlg.ErrCode != 0) {
    failure(dlg.ErrCode, dlg.ErrMsg, QMessageBox::Information);
    return;
  }
  QString description;
  if (!writeText(dlg.FullPath, description)) {
    failure(75, description, QMessageBox::Information);
    return;
  }
  mainMod::ShowInfo(this, text(22) + QLatin1Char(' ') + text(102) + QLatin1Char(' ') + dlg.FullPath);
}

// ------------------------------------------------------- object browser

void fResult::ShowObjectBrowser(const std::shared_ptr<SQLDMO::SQLServer> &oSqlServer, bool bVisible, bool bPreload) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // Kept first, because server() hands it to the browser whenever it asks to refresh.
  server_ = oSqlServer;
  objBr_->RtfCtrl(tRes_);
  objBr_->ShowMode(0);
  // Preloading fills the browser while it is still hidden. With neither flag set nothing is loaded
  // now, and obrClicked does it when the box is first ticked.
  if (bVisible || bPreload)
    objBr_->SQLServer(oSqlServer);
  objBr_->setVisible(bVisible);
  chkOBR_->setText(text(1302));
  chkOBR_->show();
  // Emits no clicked signal, so obrClicked does not run and load the browser a second time.
  chkOBR_->setChecked(bVisible);
  layoutBrowser();
  // Override cursors form a stack, so an early return added above would leave the wait cursor on.
  QGuiApplication::restoreOverrideCursor();
}

void fResult::obrClicked() {
  if (!chkOBR_->isChecked()) {
    hideBrowser();
    return;
  }
  // isHidden() reports an explicit hide, even while the window itself is not yet on screen;
  // isVisible() would be false then in either case.
  if (objBr_->isHidden()) {
    if (!objBr_->IsSet()) {
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      objBr_->ShowMode(0);
      objBr_->RtfCtrl(tRes_);
      objBr_->SQLServer(server());
      QGuiApplication::restoreOverrideCursor();
    }
    objBr_->show();
    layoutBrowser();
  }
}

void fResult::hideBrowser() {
  objBr_->hide();
  // The browser's own close also comes here, so the box has to be cleared by code; that emits no
  // clicked signal and causes no loop.
  chkOBR_->setChecked(false);
}

void fResult::layoutBrowser() {
  if (objBr_->isHidden())
    return;
  if (QLayout *l = layout())
    l->activate();
  // A copy, because SizeControls may narrow it for a small window; the remembered width stays as
  // the user chose it.
  float x = browserWidth_;
  SizeControls(x);
}

void fResult::SizeControls(float &X) {
  // Clamps X, in twips, so that both sides keep the margin, and hands the corrected value back. In
  // a splitter 9000 wide the range is 1800 to 7200, so 8000 becomes 7200.
  const int width = Twips::FromPixels(splitter_->width());
  if (X < kSplitMargin)
    X = kSplitMargin;
  if (X > width - kSplitMargin)
    X = float(std::max(kSplitMargin, width - kSplitMargin));
  const int browser = ToPixels(X);
  // The two sizes and the handle add up to the splitter's width; the editor's share is never
  // negative.
  splitter_->setSizes({browser, std::max(0, splitter_->width() - splitter_->handleWidth() - browser)});
}

void fResult::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  if (objBr_->isHidden())
    return;
  if (QLayout *l = layout())
    l->activate();
  // Starts from the browser's current width, not the remembered one, and just enforces the margins
  // for the new window size.
  float x = float(Twips::FromPixels(splitter_->sizes().value(0)));
  SizeControls(x);
}

void fResult::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The stored width is applied on the first showing only; showing the window again keeps the
  // splitter where it is.
  if (!activated_) {
    activated_ = true;
    layoutBrowser();
  }
}

// ----------------------------------------------------------------- closing

void fResult::closeEvent(QCloseEvent *event) {
  if (busy_) {
    // A save is running: it is cancelled, and the window closes once it ends.
    closeAfterWork_ = true;
    event->ignore();
    return;
  }
  // Asked before anything else happens, so a refusal leaves the window and its text unchanged.
  if (!mayDropChanges()) {
    event->ignore();
    return;
  }
  // Tells the host to refresh its procedures or views once the close is certain. It is skipped
  // without an object name or when the hook was set to an empty function.
  if ((action_ == ProcedureEditor || action_ == ViewEditor) && !name_.isEmpty() && refreshHook())
    refreshHook()(action_ == ProcedureEditor ? RefreshStoredProcedures : RefreshViews, dbName_);
  // Not QDialog's own handler: it would ask reject(), which Esc uses.
  event->accept();
}
