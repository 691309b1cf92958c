// The small shared dialogs opened offscreen: captions from the text table,
// their buttons, and what the caller reads back.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "INIbas.h"
#include "bMask.h"
#include "cPUpMenu.h"
#include "dlgFont.h"
#include "fDlgQry.h"
#include "fFiltObj.h"
#include "fLang.h"
#include "fPwd.h"
#include "fRequest.h"
#include "mainMod.h"
#include "mainModUtil.h"
#include "ui_keys.h"

namespace {

template <class T> T *child(QWidget *w, const char *name) {
  T *c = w->findChild<T *>(QString::fromUtf8(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

void setSeparators() {
  bMask::gThousandsSep = ',';
  bMask::gDecimalSep = '.';
}

// ---- Input box -------------------------------------------------------------

struct RequestCase {
  const char *name;
  RequestMode mode;
  int maxLength;
  QVariant minVal, maxVal;
  const char *value;
  bool accepted;
  QVariant returned;
};

TEST(UiInputBox, BoundsAndValidity) {
  setSeparators();
  const RequestCase cases[] = {
      {"integer above its minimum", RequestMode::Integer, 5, 10, QVariant(), "1,500", true, 1500},
      {"integer below its minimum", RequestMode::Integer, 5, 10, QVariant(), "9", false, QVariant()},
      {"integer bound rounded half to even", RequestMode::Integer, 5, QVariant(), 2.5, "3", false, QVariant()},
      // Decimal bounds are compared as decimals: 2.4 is above a maximum of 2.3.
      {"decimal above a fractional maximum", RequestMode::Decimal, 10, QVariant(), 2.3, "2.40", false, QVariant()},
      {"decimal below a fractional minimum", RequestMode::Decimal, 10, 2.5, QVariant(), "2.40", false, QVariant()},
      {"decimal inside fractional bounds", RequestMode::Decimal, 10, 2.25, 2.5, "2.40", true, 2.4},
      {"date that does not exist", RequestMode::Date, 10, QVariant(), QVariant(), "31/02/2000", false, QVariant()},
      {"date year too early", RequestMode::Date, 10, QVariant(), QVariant(), "01/01/1799", false, QVariant()},
      {"date year too late", RequestMode::Date, 10, QVariant(), QVariant(), "01/01/2099", false, QVariant()},
      {"date before its minimum", RequestMode::Date, 10, QStringLiteral("10/01/2001"), QVariant(), "09/01/2001", false,
       QVariant()},
      {"date after its maximum", RequestMode::Date, 10, QVariant(), QDate(2001, 1, 10), "11/01/2001", false,
       QVariant()},
      {"date inside", RequestMode::Date, 10, QStringLiteral("01/01/2001"), QDate(2001, 12, 31), "15/06/2001", true,
       QStringLiteral("15/06/2001")},
      {"month and year against bounds", RequestMode::Date, 7, QStringLiteral("03/2001"), QVariant(), "02/2001", false,
       QVariant()},
      {"free text ignores bounds", RequestMode::FreeText, 20, 5, 6, "anything", true, QStringLiteral("anything")},
  };
  for (const RequestCase &c : cases) {
    fRequest dlg;
    dlg.SetMode(int(c.mode));
    dlg.Messages(QStringLiteral("label"), QStringLiteral("caption"));
    dlg.ShowValue(QString::fromUtf8(c.value), c.maxLength);
    if (c.minVal.isValid())
      dlg.SetMinVal(c.minVal);
    if (c.maxVal.isValid())
      dlg.SetMaxVal(c.maxVal);
    dlg.show();
    const int beeps = mainMod::BeepCount();
    child<QPushButton>(&dlg, "cmdOk")->click();
    EXPECT_EQ(dlg.isVisible(), !c.accepted) << c.name;
    EXPECT_EQ(mainMod::BeepCount() - beeps, c.accepted ? 0 : 1) << c.name;
    EXPECT_FALSE(dlg.Cancelled()) << c.name;
    if (c.accepted && c.returned.metaType().id() == QMetaType::Double)
      EXPECT_DOUBLE_EQ(dlg.ReturnValue().toDouble(), c.returned.toDouble()) << c.name;
    else
      EXPECT_EQ(dlg.ReturnValue(), c.returned) << c.name;
  }
}

TEST(UiInputBox, TypingThroughMasksPatternAndCancel) {
  setSeparators();
  fRequest dlg;
  dlg.SetMode(int(RequestMode::Text));
  dlg.Messages(QStringLiteral("Time"), QStringLiteral("Input"));
  dlg.ShowValue(QStringLiteral("00:00:00"), 8);
  dlg.Pattern(QStringLiteral("##:##:##"), QStringLiteral("00:00:00"));
  dlg.show();
  QLineEdit *box = dlg.ValueBox();
  EXPECT_EQ(box->objectName(), QStringLiteral("txtValue(0)"));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Input"));
  EXPECT_EQ(child<QPushButton>(&dlg, "cmdCancel")->text(), mainMod::GetText(1));
  EXPECT_EQ(child<QPushButton>(&dlg, "cmdOk")->text(), mainMod::GetText(80));
  box->setCursorPosition(0);
  uikeys::type(box, QStringLiteral("1230#"));
  EXPECT_EQ(box->text(), QStringLiteral("12:30:00"));
  // The pattern decides at Ok as well: a text typed past the mask is refused.
  box->setText(QStringLiteral("12:3x:00"));
  child<QPushButton>(&dlg, "cmdOk")->click();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(box->cursorPosition(), 0);

  child<QPushButton>(&dlg, "cmdCancel")->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(dlg.Cancelled());
  EXPECT_FALSE(dlg.ReturnValue().isValid());

  fRequest num;
  num.SetMode(int(RequestMode::Integer));
  num.ShowValue(QStringLiteral("100"), 5);
  num.show();
  QLineEdit *right = num.ValueBox();
  EXPECT_EQ(right->objectName(), QStringLiteral("txtValue(1)"));
  EXPECT_FALSE(child<QLineEdit>(&num, "txtValue(0)")->isVisible());
  right->setCursorPosition(3);
  uikeys::type(right, QStringLiteral("7a"));
  EXPECT_EQ(right->text(), QStringLiteral("1,007"));
  uikeys::key(right, Qt::Key_Return);
  EXPECT_FALSE(num.isVisible());
  EXPECT_EQ(num.ReturnValue().toInt(), 1007);

  fRequest upper;
  upper.SetMode(int(RequestMode::Text));
  upper.SetUpperCase(true);
  upper.ShowValue(QString(), 10);
  upper.show();
  uikeys::type(upper.ValueBox(), QStringLiteral("ab.c"));
  EXPECT_EQ(upper.ValueBox()->text(), QStringLiteral("ABC"));
}

// ---- Prompt ---------------------------------------------------------------

TEST(UiPrompt, PasswordConfirmationTrimsBothSides) {
  fPwd dlg;
  dlg.SetAction(int(PromptMode::Password));
  dlg.SetStuff(QStringLiteral(" Secret "));
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), mainMod::GetText(66));
  EXPECT_EQ(child<QPushButton>(&dlg, "cmdOk")->text(), mainMod::GetText(80));
  EXPECT_EQ(child<QPushButton>(&dlg, "cmdCancel")->text(), mainMod::GetText(1));
  EXPECT_EQ(dlg.EntryBox()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(dlg.EntryBox()->text().isEmpty());

  uikeys::type(dlg.EntryBox(), QStringLiteral("secret"));
  QString message;
  uikeys::onNextModal([&](QWidget *w) {
    if (auto *mb = qobject_cast<QMessageBox *>(w)) {
      message = mb->text();
      EXPECT_EQ(mb->windowTitle(), mainMod::ExeBaseName());
    }
    w->close();
  }, &dlg);
  child<QPushButton>(&dlg, "cmdOk")->click();
  EXPECT_EQ(message, mainMod::GetText(67));
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(dlg.Confirm());

  dlg.EntryBox()->setText(QStringLiteral("Secret  "));
  child<QPushButton>(&dlg, "cmdOk")->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(dlg.Confirm());
}

TEST(UiPrompt, NamesFileGroupsAndNumbers) {
  fPwd one;
  one.SetCollFileGroups({QStringLiteral("PRIMARY")});
  one.SetAction(int(PromptMode::NameWithFileGroup));
  one.SetStuff(QString());
  one.show();
  EXPECT_FALSE(child<QComboBox>(&one, "cboFileGroup")->isVisible());
  uikeys::type(one.EntryBox(), QStringLiteral("my.tab#le"));
  EXPECT_EQ(one.EntryBox()->text(), QStringLiteral("mytable"));
  one.EntryBox()->setText(QStringLiteral(" my table "));
  child<QPushButton>(&one, "cmdOk")->click();
  EXPECT_TRUE(one.Confirm());
  EXPECT_EQ(one.Stuff(), QStringLiteral("my table"));
  EXPECT_EQ(one.FileGroup(), QStringLiteral("PRIMARY"));

  fPwd two;
  two.SetCollFileGroups({QStringLiteral("PRIMARY"), QStringLiteral("SECOND")});
  two.SetAction(int(PromptMode::NameWithFileGroup));
  two.show();
  EXPECT_TRUE(child<QComboBox>(&two, "cboFileGroup")->isVisible());

  fPwd number;
  number.SetAction(int(PromptMode::Number));
  number.SetStuff(QString());
  number.show();
  number.EntryBox()->setCursorPosition(0);
  uikeys::type(number.EntryBox(), QStringLiteral("123"));
  EXPECT_EQ(number.EntryBox()->text(), QStringLiteral("12"));
  number.EntryBox()->setText(QString());
  child<QPushButton>(&number, "cmdOk")->click();
  EXPECT_TRUE(number.isVisible());
  EXPECT_FALSE(number.Confirm());
  child<QPushButton>(&number, "cmdCancel")->click();
  EXPECT_FALSE(number.isVisible());
  EXPECT_FALSE(number.Confirm());
}

// ---- Large-result choice ----------------------------------------------------

TEST(UiLargeResult, ListExplanationAndPlainChoices) {
  fDlgQry dlg;
  dlg.OperationPending(5000, 2000, QStringLiteral("SQL Log file 1"));
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), mainMod::GetText(1942));
  auto *list = child<QComboBox>(&dlg, "cboAction");
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->itemText(1), mainMod::ReplaceTokens(mainMod::GetText(1944), {QStringLiteral("1%"), QStringLiteral("2%")},
                                                      {QStringLiteral("2000"), QStringLiteral("5000")}));
  EXPECT_EQ(list->itemText(3),
            mainMod::ReplaceTokens(mainMod::GetText(1952), {QStringLiteral("1%")}, {QStringLiteral("5000")}));
  const QString expl = child<QLabel>(&dlg, "Label1")->text();
  EXPECT_TRUE(expl.contains(QStringLiteral("SQL Log file 1")));
  EXPECT_TRUE(expl.contains(QStringLiteral("5000")));
  EXPECT_TRUE(expl.contains(QStringLiteral("2000")));
  EXPECT_FALSE(expl.contains(QLatin1Char('|')));

  QString file = QStringLiteral("x");
  child<QPushButton>(&dlg, "cmd(1)")->click(); // first entry: abort
  EXPECT_EQ(dlg.DlgResult(file), 0);
  EXPECT_TRUE(file.isEmpty());

  fDlgQry all;
  all.OperationPending(10, 5, QStringLiteral("op"));
  all.show();
  child<QComboBox>(&all, "cboAction")->setCurrentIndex(3);
  child<QPushButton>(&all, "cmd(1)")->click();
  EXPECT_EQ(all.DlgResult(file), 3);
}

TEST(UiLargeResult, CancelledSaveDialogKeepsTheChoiceOpen) {
  fDlgQry dlg;
  dlg.OperationPending(5000, 2000, QStringLiteral("SQL Log file 1"));
  dlg.show();
  child<QComboBox>(&dlg, "cboAction")->setCurrentIndex(2);
  QString proposed;
  uikeys::onNextModal([&](QWidget *w) {
    if (auto *fd = qobject_cast<QFileDialog *>(w)) {
      EXPECT_EQ(fd->windowTitle(), mainMod::GetText(450));
      if (!fd->selectedFiles().isEmpty())
        proposed = QFileInfo(fd->selectedFiles().constFirst()).fileName();
      fd->reject();
    } else {
      w->close();
    }
  }, &dlg);
  child<QPushButton>(&dlg, "cmd(1)")->click();
  EXPECT_EQ(proposed, QStringLiteral("SQL_Log_file_1.txt"));
  EXPECT_TRUE(dlg.isVisible());

  const QString target = QDir::temp().filePath(QStringLiteral("export-choice.txt"));
  QFile::remove(target);
  uikeys::onNextModal([&](QWidget *w) {
    if (auto *fd = qobject_cast<QFileDialog *>(w)) {
      auto *name = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(target);
      QMetaObject::invokeMethod(fd, "accept");
    } else {
      w->close();
    }
  }, &dlg);
  child<QPushButton>(&dlg, "cmd(1)")->click();
  EXPECT_FALSE(dlg.isVisible());
  QString file;
  EXPECT_EQ(dlg.DlgResult(file), 2);
  EXPECT_EQ(file, target);
}

// ---- Object filter ---------------------------------------------------------------

TEST(UiObjectFilter, OkFollowsTheCriteria) {
  fFiltObj::SetOwnerSource([](const QString &db) {
    return db == QStringLiteral("pubs") ? QStringList{QStringLiteral("alice"), QStringLiteral("bob")} : QStringList();
  });
  fFiltObj dlg;
  dlg.Stuff(QStringLiteral("pubs"));
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(),
            mainMod::ReplaceTokens(mainMod::GetText(460), {QStringLiteral("1%")}, {QStringLiteral("pubs")}));
  EXPECT_EQ(child<QLabel>(&dlg, "lbl(0)")->text(), mainMod::GetText(461));
  EXPECT_EQ(child<QLineEdit>(&dlg, "txtName")->toolTip(), mainMod::GetText(462));
  EXPECT_EQ(child<QPushButton>(&dlg, "cmd(0)")->text(), mainMod::GetText(997));
  auto *type = child<QComboBox>(&dlg, "cboType");
  auto *owner = child<QComboBox>(&dlg, "cboOwner");
  auto *ok = child<QPushButton>(&dlg, "cmd(1)");
  EXPECT_EQ(type->itemText(2), mainMod::GetText(511));
  ASSERT_EQ(owner->count(), 4);
  EXPECT_EQ(owner->itemText(1), QStringLiteral("dbo"));
  EXPECT_EQ(owner->itemText(3), QStringLiteral("bob"));
  EXPECT_FALSE(ok->isEnabled());
  type->setCurrentIndex(2);
  EXPECT_TRUE(ok->isEnabled());
  type->setCurrentIndex(0);
  owner->setCurrentIndex(0);
  EXPECT_FALSE(ok->isEnabled());
  child<QLineEdit>(&dlg, "txtName")->setText(QStringLiteral("   "));
  EXPECT_FALSE(ok->isEnabled());
  type->setCurrentIndex(2);
  ok->click();
  EXPECT_FALSE(dlg.Cancelled());
  QString like, who;
  qint16 code = -1;
  dlg.GetFilters(like, code, who);
  EXPECT_TRUE(like.isEmpty());
  EXPECT_EQ(code, 111);
  EXPECT_TRUE(who.isEmpty());

  fFiltObj closed;
  closed.Stuff(QStringLiteral("pubs"));
  closed.show();
  child<QPushButton>(&closed, "cmd(0)")->click();
  EXPECT_TRUE(closed.Cancelled());
  fFiltObj::SetOwnerSource(nullptr);
}

// ---- Font dialog -------------------------------------------------------------------

TEST(UiFontDialog, ChoiceCancelAndCarriedSize) {
  dlgFont::gChooseFont = dlgFont::ChooseFontRecord();
  FontChoice choice;
  uikeys::onNextModal([](QWidget *w) {
    auto *fd = qobject_cast<QFontDialog *>(w);
    ASSERT_NE(fd, nullptr);
    QFont f = fd->currentFont();
    EXPECT_EQ(f.pointSize(), 10);
    f.setPointSize(13);
    f.setUnderline(true);
    fd->setCurrentFont(f);
    fd->accept();
  });
  dlgFont::ShowFontDialog(choice, nullptr, QStringLiteral("Courier New"));
  EXPECT_FALSE(choice.Cancelled);
  EXPECT_EQ(choice.Size, 13);
  EXPECT_EQ(choice.Color, QColor(0, 255, 255));
  EXPECT_EQ(dlgFont::gChooseFont.iPointSize, 130);
  EXPECT_EQ(dlgFont::gChooseFont.Flags, 65);

  FontChoice second;
  uikeys::onNextModal([](QWidget *w) {
    auto *fd = qobject_cast<QFontDialog *>(w);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->currentFont().pointSize(), 13); // starts from the last size
    fd->reject();
  });
  dlgFont::ShowFontDialog(second, nullptr, QStringLiteral("Courier New"));
  EXPECT_TRUE(second.Cancelled);
  EXPECT_EQ(dlgFont::gChooseFont.iPointSize, 130);
}

// ---- Language and choice dialog --------------------------------------------------------

class UiLanguageDialog : public ::testing::Test {
protected:
  void SetUp() override {
    const QDir folder(mainMod::ProgramFolder());
    for (const QString &f : folder.entryList({QStringLiteral("*.lng"), QStringLiteral("*.Lng")}, QDir::Files))
      QFile::remove(folder.filePath(f));
    write(QStringLiteral("English.lng"), "[LANGUAGE]\n");
    write(QStringLiteral("Italiano.lng"), "[LANGUAGE]\n336=Lingua di 1%\n331=Lingua per 1%\n1=Annulla\n80=&Ok\n");
    mainMod::gLanguage = QStringLiteral("English");
    INIbas::WriteSetting(AppSettingId::ConnectLcid, QStringLiteral("English"));
  }
  void write(const QString &name, const char *text) {
    QFile f(QDir(mainMod::ProgramFolder()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  static QString exeTitle(int id, const QString &lang) {
    return mainMod::ReplaceTokens(mainMod::GetText(id, lang), {QStringLiteral("1%")}, {mainMod::ExeBaseName()});
  }
};

TEST_F(UiLanguageDialog, ListsFilesPreviewsAndCancelChangesNothing) {
  mainMod::gLanguage = QStringLiteral("italiano");
  fLang dlg;
  dlg.SetFrmMode(int(LanguageFormMode::Language));
  dlg.show();
  auto *list = child<QComboBox>(&dlg, "cboLang");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemText(0), QStringLiteral("English"));
  EXPECT_EQ(list->currentText(), QStringLiteral("Italiano"));
  EXPECT_EQ(dlg.windowTitle(), exeTitle(336, QStringLiteral("Italiano")));
  list->setCurrentIndex(0);
  EXPECT_EQ(dlg.windowTitle(), exeTitle(336, QStringLiteral("English")));
  EXPECT_EQ(child<QLabel>(&dlg, "Label1")->text(), exeTitle(331, QStringLiteral("English")));
  EXPECT_EQ(child<QPushButton>(&dlg, "cmd(0)")->text(), mainMod::GetText(1, QStringLiteral("English")));
  child<QPushButton>(&dlg, "cmd(0)")->click();
  EXPECT_FALSE(dlg.Changed());
  EXPECT_EQ(mainMod::gLanguage, QStringLiteral("italiano"));
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::ConnectLcid), QStringLiteral("English"));
}

TEST_F(UiLanguageDialog, OkChangesTheLanguageAndWritesTheSetting) {
  fLang same;
  same.SetFrmMode(int(LanguageFormMode::Language));
  same.show();
  child<QPushButton>(&same, "cmd(1)")->click();
  EXPECT_FALSE(same.Changed());
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::ConnectLcid), QStringLiteral("English"));

  fLang dlg;
  dlg.SetFrmMode(int(LanguageFormMode::Language));
  dlg.show();
  child<QComboBox>(&dlg, "cboLang")->setCurrentIndex(1);
  child<QPushButton>(&dlg, "cmd(1)")->click();
  EXPECT_TRUE(dlg.Changed());
  EXPECT_EQ(mainMod::gLanguage, QStringLiteral("Italiano"));
  EXPECT_EQ(INIbas::ReadSetting(AppSettingId::ConnectLcid), QStringLiteral("Italiano"));

  // A language file deleted while the dialog was open gives English.
  fLang gone;
  gone.SetFrmMode(int(LanguageFormMode::Language));
  gone.show();
  QFile::remove(QDir(mainMod::ProgramFolder()).filePath(QStringLiteral("Italiano.lng")));
  child<QPushButton>(&gone, "cmd(1)")->click();
  EXPECT_TRUE(gone.Changed());
  EXPECT_EQ(mainMod::gLanguage, QStringLiteral("English"));
}

TEST_F(UiLanguageDialog, SortAndStatisticsOrders) {
  fLang sort;
  sort.SetColumnName(QStringLiteral("Name"));
  sort.SetCurrentSort(7);
  sort.SetFrmMode(int(LanguageFormMode::SortOrder));
  sort.show();
  EXPECT_EQ(sort.windowTitle(), mainMod::GetText(466));
  EXPECT_EQ(child<QLabel>(&sort, "Label1")->text(),
            mainMod::ReplaceTokens(mainMod::GetText(467), {QStringLiteral("1%")}, {QStringLiteral("Name")}));
  EXPECT_EQ(child<QComboBox>(&sort, "cboLang")->currentText(), mainMod::GetText(475));
  child<QPushButton>(&sort, "cmd(1)")->click();
  EXPECT_FALSE(sort.Changed());
  EXPECT_EQ(sort.CurrentSort(), 7);

  fLang stats;
  stats.SetCurrentSort(-1);
  stats.SetFrmMode(int(LanguageFormMode::StatisticsOrder));
  stats.show();
  auto *list = child<QComboBox>(&stats, "cboLang");
  ASSERT_EQ(list->count(), 8);
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_EQ(list->itemText(3), mainMod::GetText(644) + QLatin1Char(' ') + mainMod::GetText(642));
  list->setCurrentIndex(5);
  child<QPushButton>(&stats, "cmd(1)")->click();
  EXPECT_TRUE(stats.Changed());
  EXPECT_EQ(stats.CurrentSort(), 5);
}

// ---- Popup menus -------------------------------------------------------------------

using gui::actionNamed;
using gui::onNextPopup;

TEST(UiPopupMenu, ItemsFlagsAndTheChosenId) {
  cPUpMenu menu;
  EXPECT_EQ(menu.Popup(nullptr, 10, 10), 0); // no items: nothing shown

  menu.Add(QStringLiteral("&Open"), 12);
  menu.Add(QString(), -1, true);
  menu.Add(QStringLiteral("Greyed"), 13, true, true);
  cMnuItem &sub = menu.Add(QStringLiteral("More >>"), 14);
  sub.Add(QStringLiteral("Inner"), 15);
  EXPECT_THROW(menu.Add(QStringLiteral("again"), 12), std::invalid_argument);
  EXPECT_EQ(menu.MenuItems().size(), 4);
  EXPECT_NE(menu.Item(QStringLiteral("M-1")), nullptr);
  EXPECT_EQ(menu.Item(QStringLiteral("M13"))->Flags, 3);

  onNextPopup([](QMenu *m) {
    const QList<QAction *> acts = m->actions();
    ASSERT_EQ(acts.size(), 4);
    EXPECT_TRUE(acts[1]->isSeparator());
    EXPECT_FALSE(acts[2]->isSeparator());
    EXPECT_FALSE(acts[2]->isEnabled());
    EXPECT_NE(acts[3]->menu(), nullptr);
    m->setActiveAction(actionNamed(m, QStringLiteral("&Open")));
    uikeys::key(m, Qt::Key_Return);
  });
  EXPECT_EQ(menu.Popup(nullptr, 100.5, 100.5), 12);

  onNextPopup([](QMenu *m) { uikeys::key(m, Qt::Key_Escape); });
  EXPECT_EQ(menu.Popup(nullptr, 100, 100), 0);

  // Items added between two calls appear in the second.
  menu.Add(QStringLiteral("Late"), 20);
  onNextPopup([](QMenu *m) {
    m->setActiveAction(actionNamed(m, QStringLiteral("Late")));
    uikeys::key(m, Qt::Key_Return);
  });
  EXPECT_EQ(menu.Popup(nullptr, 100, 100), 20);
  menu.Clear();
  EXPECT_TRUE(menu.MenuItems().isEmpty());
}

} // namespace
