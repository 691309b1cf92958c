/*
 * One dialog holds two faces, a view's options and a join's properties, and shows one at a time.
 * The caller fills it with ViewOptions or LetJoin, runs it, asks Cancelled and then reads the
 * result with GetView or GetJoin. The join type changes in join_ as its boxes are toggled, and the
 * picture follows; the operator is taken over only on OK. View settings stay in their controls
 * until GetView reads them.
 */
#include "fJoin.h"

#include "mainMod.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace query {

// All measures scale with size: at 32 the circles have radius 8.96 and centres at x 12.16 and
// 19.84, only 7.68 apart, so they overlap. A type that is none of the four leaves both circles
// white.
QPixmap JoinPicture(qint32 joinType, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(1, 1, size - 2, size - 2);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(255, 255, 210));
  p.drawRect(box);
  // Two overlapping circles; a filled side keeps all its rows.
  const qreal r = size * 0.28;
  const QPointF left(size * 0.38, size / 2.0), right(size * 0.62, size / 2.0);
  const bool fillLeft = joinType == JoinLeft || joinType == JoinFull;
  const bool fillRight = joinType == JoinRight || joinType == JoinFull;
  p.setBrush(fillLeft ? QColor(70, 110, 200) : Qt::white);
  p.drawEllipse(left, r, r);
  // The right circle is painted over the other one. Its white is partly transparent, so that in a
  // left join the filled circle still shows through the overlap.
  p.setBrush(fillRight ? QColor(70, 110, 200) : QColor(255, 255, 255, 180));
  p.drawEllipse(right, r, r);
  if (joinType == JoinInner) {
    QPainterPath a, b;
    a.addEllipse(left, r, r);
    b.addEllipse(right, r, r);
    p.fillPath(a.intersected(b), QColor(70, 110, 200));
  }
  return pm;
}

fJoin::fJoin(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fJoin"));
  setWindowTitle(mainMod::GetText(16));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto *root = new QVBoxLayout(this);

  // View face.
  fraMain_[0] = new QGroupBox(mainMod::GetText(367), this);
  fraMain_[0]->setObjectName(QStringLiteral("fraMain(0)"));
  auto *vf = new QFormLayout(fraMain_[0]);
  lblView_ = new QLabel(mainMod::GetText(511), fraMain_[0]);
  lblView_->setObjectName(QStringLiteral("lbl(2)"));
  for (int i = 0; i < 5; ++i) {
    tJoin_[i] = new QLineEdit(this);
    tJoin_[i]->setObjectName(QStringLiteral("tJoin(%1)").arg(i));
    tJoin_[i]->setReadOnly(true);
  }
  vf->addRow(lblView_, tJoin_[4]);
  tTop_ = new QLineEdit(fraMain_[0]);
  tTop_->setObjectName(QStringLiteral("tTop"));
  tTop_->setAlignment(Qt::AlignRight);
  tTop_->setMaxLength(5);
  tTop_->setValidator(new QIntValidator(0, 32767, tTop_));
  auto *lblTop = new QLabel(QStringLiteral("Top:"), fraMain_[0]);
  lblTop->setObjectName(QStringLiteral("lbl(3)"));
  vf->addRow(lblTop, tTop_);
  // Index 2 has no check box and chkProp_[2] stays null; the 0 only holds the place, so that text
  // and box share an index.
  const int propTexts[] = {677, 678, 0, 679};
  for (int i : {0, 1, 3}) {
    chkProp_[i] = new QCheckBox(mainMod::GetText(propTexts[i]), fraMain_[0]);
    chkProp_[i]->setObjectName(QStringLiteral("chkProp(%1)").arg(i));
    vf->addRow(chkProp_[i]);
  }
  fraExt_ = new QGroupBox(fraMain_[0]);
  fraExt_->setObjectName(QStringLiteral("fra(2)"));
  auto *ext = new QHBoxLayout(fraExt_);
  const char *extTexts[] = {"WITH CUBE", "WITH ROLLUP", "ALL"};
  auto *group = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    opt_[i] = new QRadioButton(QString::fromLatin1(extTexts[i]), fraExt_);
    opt_[i]->setObjectName(QStringLiteral("opt(%1)").arg(i));
    group->addButton(opt_[i], i);
    ext->addWidget(opt_[i]);
  }
  vf->addRow(fraExt_);
  // This fires only when the check state changes, so ViewOptions also sets the group's state
  // itself.
  connect(chkProp_[3], &QCheckBox::toggled, fraExt_, &QWidget::setEnabled);
  root->addWidget(fraMain_[0]);

  // Join face.
  fraMain_[1] = new QGroupBox(mainMod::GetText(672), this);
  fraMain_[1]->setObjectName(QStringLiteral("fraMain(1)"));
  auto *jf = new QGridLayout(fraMain_[1]);
  jf->addWidget(new QLabel(mainMod::GetText(510)), 0, 0);
  jf->addWidget(new QLabel(mainMod::GetText(160)), 0, 1);
  jf->addWidget(tJoin_[0], 1, 0);
  jf->addWidget(tJoin_[2], 1, 1);
  cbo_ = new QComboBox(fraMain_[1]);
  cbo_->setObjectName(QStringLiteral("cbo"));
  for (int i = 0; i < 6; ++i)
    cbo_->addItem(JoinOperatorText(i));
  jf->addWidget(cbo_, 2, 1, Qt::AlignLeft);
  jf->addWidget(tJoin_[1], 3, 0);
  jf->addWidget(tJoin_[3], 3, 1);
  auto *include = new QGroupBox(mainMod::GetText(670), fraMain_[1]);
  include->setObjectName(QStringLiteral("fra(0)"));
  auto *inc = new QGridLayout(include);
  for (int i = 0; i < 2; ++i) {
    chkJoin_[i] = new QCheckBox(include);
    chkJoin_[i]->setObjectName(QStringLiteral("chkJoin(%1)").arg(i));
    inc->addWidget(chkJoin_[i], i, 0);
    connect(chkJoin_[i], &QCheckBox::toggled, this, &fJoin::joinBoxClicked);
  }
  imgJoin_ = new QLabel(include);
  imgJoin_->setObjectName(QStringLiteral("imgJoin"));
  inc->addWidget(imgJoin_, 0, 1, 2, 1);
  jf->addWidget(include, 4, 0, 1, 2);
  root->addWidget(fraMain_[1]);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  cmd_[1] = new QPushButton(mainMod::GetText(80), this);
  cmd_[1]->setObjectName(QStringLiteral("cmd(1)"));
  cmd_[1]->setDefault(true);
  cmd_[0] = new QPushButton(mainMod::GetText(1), this);
  cmd_[0]->setObjectName(QStringLiteral("cmd(0)"));
  buttons->addWidget(cmd_[1]);
  buttons->addWidget(cmd_[0]);
  root->addLayout(buttons);
  connect(cmd_[1], &QPushButton::clicked, this, &fJoin::okClicked);
  connect(cmd_[0], &QPushButton::clicked, this, &fJoin::reject);
  fraMain_[1]->hide();
}

// Switches to the join face and fills it from a copy. An operator outside 0 to 5 selects the
// nearest item, so 9 shows item 5, and OK then stores that index.
void fJoin::LetJoin(const clsJoin &join) {
  join_ = join;
  joinMode_ = true;
  hasJoin_ = true;
  fraMain_[0]->hide();
  fraMain_[1]->show();
  tJoin_[0]->setText(join.BaseTbl);
  tJoin_[1]->setText(join.RelatedTbl);
  tJoin_[2]->setText(join.Field);
  tJoin_[3]->setText(join.RelatedField);
  cbo_->setCurrentIndex(std::clamp(join.JoinOperator, 0, 5));
  chkJoin_[0]->setText(mainMod::GetText(671) + join.BaseTbl);
  chkJoin_[1]->setText(mainMod::GetText(671) + join.RelatedTbl);
  // Each box that changes calls joinBoxClicked. For a full join the first call could see only the
  // base box checked and store JoinLeft in join_; the flag keeps the type as passed.
  muted_ = true;
  chkJoin_[0]->setChecked(join.JoinType == JoinLeft || join.JoinType == JoinFull);
  chkJoin_[1]->setChecked(join.JoinType == JoinRight || join.JoinType == JoinFull);
  muted_ = false;
  imgJoin_->setPixmap(JoinPicture(join_.JoinType, 32));
  adjustSize();
}

// Writes back operator and type only; the caller's tables and fields stay as they are, and without
// an earlier LetJoin nothing changes. The type follows the boxes even in a cancelled dialog, so
// Cancelled must be read first.
void fJoin::GetJoin(clsJoin &join) const {
  if (!hasJoin_)
    return;
  join.JoinOperator = join_.JoinOperator;
  join.JoinType = join_.JoinType;
}

void fJoin::ViewOptions(const cViewPrp &view, bool isQuery) {
  view_ = view;
  query_ = isQuery;
  joinMode_ = false;
  fraMain_[1]->hide();
  fraMain_[0]->show();
  tJoin_[4]->setText(view.oName);
  tTop_->setText(QString::number(view.TopRec));
  chkProp_[0]->setChecked(view.bOption[0]);
  chkProp_[1]->setChecked(view.bOption[1]);
  chkProp_[0]->setEnabled(isQuery || view.bOptionEnab[0]);
  chkProp_[1]->setEnabled(!isQuery && view.bOptionEnab[1]);
  chkProp_[3]->setChecked(view.Extention);
  chkProp_[3]->setEnabled(!isQuery && view.IsGroup);
  // Set directly, because toggled is not emitted when the box already had this state, and a box
  // that is checked but disabled must disable the group too.
  fraExt_->setEnabled(chkProp_[3]->isChecked() && chkProp_[3]->isEnabled());
  // ExtOpt is used as an index, so -1 or any other value outside 0 to 2 selects no button.
  if (view.IsGroup && view.ExtOpt >= 0 && view.ExtOpt <= 2)
    opt_[view.ExtOpt]->setChecked(true);
  lblView_->setVisible(!isQuery);
  tJoin_[4]->setVisible(!isQuery);
  adjustSize();
}

// An empty box or text that is no number gives TopRec 0, and the clamp keeps the rest within
// qint16: 40000 becomes 32767. ExtOpt stays -1 unless the extension is on and a button is chosen.
void fJoin::GetView(cViewPrp &view) const {
  bool ok = false;
  const int top = tTop_->text().trimmed().toInt(&ok);
  view.TopRec = qint16(ok ? std::clamp(top, 0, 32767) : 0);
  view.bOption[0] = chkProp_[0]->isChecked();
  view.bOption[1] = chkProp_[1]->isChecked();
  view.Extention = chkProp_[3]->isChecked();
  view.ExtOpt = -1;
  if (view.Extention)
    for (int i = 0; i < 3; ++i)
      if (opt_[i]->isChecked())
        view.ExtOpt = qint16(i);
}

// Both boxes give JoinFull, the base box alone JoinLeft, the related box alone JoinRight, and
// neither JoinInner.
void fJoin::joinBoxClicked() {
  if (muted_)
    return;
  const bool base = chkJoin_[0]->isChecked(), related = chkJoin_[1]->isChecked();
  join_.JoinType = base && related ? JoinFull : base ? JoinLeft : related ? JoinRight : JoinInner;
  imgJoin_->setPixmap(JoinPicture(join_.JoinType, 32));
}

// The combo box has no handler of its own, so its choice enters join_ only here.
void fJoin::okClicked() {
  if (joinMode_)
    join_.JoinOperator = cbo_->currentIndex();
  accept();
}

// Esc and the window's close button end here as well, so they count as cancelled just like
// cmd_[0].
void fJoin::reject() {
  cancelled_ = true;
  QDialog::reject();
}

} // namespace query
