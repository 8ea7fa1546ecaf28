// The cover options dialog.
#include "ui/print_options.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "config/general_settings.h"
#include "ui/window_texts.h"

namespace folidex {

namespace {

// Sizes below 1 are raised to 1 because QFont takes only positive point sizes; for example, a
// stored Size of 0 gives a 1-point font.
QFont ToQFont(const CoverFont& f) {
  QFont font(QString::fromStdString(f.Name));
  font.setPointSize(f.Size < 1 ? 1 : f.Size);
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.StrikeOut);
  return font;
}

// Color holds red, green and blue as 0xRRGGBB, with red in the highest byte; for example, 0x336699
// gives (51, 102, 153).
QColor ToQColor(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A read-only number with up-down arrows.
QSpinBox* Stepper(const char* name, int min, int max, int step, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(name);
  box->setRange(min, max);
  box->setSingleStep(step);
  // The spin box's own line edit is made read-only, so the value changes only through the arrows
  // or arrow keys and always stays within the range.
  box->findChild<QLineEdit*>()->setReadOnly(true);
  return box;
}

// The outline of one area of the cover in the sample.
QFrame* Area(QWidget* parent, int stretch, QHBoxLayout* row) {
  // The fill is forced to white with black text, whatever the theme, so the samples look like a
  // printed cover. The stretch sets the area's share of the row's width.
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::Box);
  f->setAutoFillBackground(true);
  QPalette pal = f->palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  f->setPalette(pal);
  row->addWidget(f, stretch);
  return f;
}

}  // namespace

TFontSample::TFontSample(const QString& text, int font, QWidget* parent)
    : QLabel(text, parent), font_(font) {
  setCursor(Qt::PointingHandCursor);
}

// Emits only for a left-button release inside the label, so a press that is dragged off the label
// selects nothing. The base handler still runs afterwards.
void TFontSample::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked(font_);
  QLabel::mouseReleaseEvent(event);
}

// Embeds a QFontDialog as a plain child widget without its own buttons, and adds OK, Cancel and a
// colour button. The colour is kept in a local until OK is pressed, and both out-parameters are
// written only then.
bool ChooseFontAndColor(QWidget* parent, QFont& font, QColor& color, const QString& title,
                        const QString& colorCaption) {
  QDialog dlg(parent);
  dlg.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&dlg);
  auto* fonts = new QFontDialog(font, &dlg);
  fonts->setOptions(QFontDialog::NoButtons);
  fonts->setWindowFlags(Qt::Widget);
  layout->addWidget(fonts);
  QColor chosen = color;
  auto* colorButton = new QPushButton(colorCaption, &dlg);
  colorButton->setObjectName("ColorButton");
  // The lambdas capture locals by reference. They run only while dlg.exec() is running, before
  // this function returns.
  auto showColor = [&] {
    QPixmap swatch(16, 16);
    swatch.fill(chosen);
    colorButton->setIcon(QIcon(swatch));
  };
  showColor();
  QObject::connect(colorButton, &QPushButton::clicked, &dlg, [&] {
    // QColorDialog returns an invalid colour when it is cancelled; the previous choice is then
    // kept.
    const QColor c = QColorDialog::getColor(chosen, &dlg, colorCaption);
    if (c.isValid()) {
      chosen = c;
      showColor();
    }
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  // The colour button sits in the ActionRole, so it shares the button row but closes nothing.
  buttons->addButton(colorButton, QDialogButtonBox::ActionRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  layout->addWidget(buttons);
  if (dlg.exec() != QDialog::Accepted) return false;
  font = fonts->currentFont();
  color = chosen;
  return true;
}

// Controls are built with English texts; ApplyWindowTexts then relabels them for the language, and
// Setup loads the settings. Setup has to come after all six samples exist, because ShowFonts
// indexes every one of them.
TPrintOptions::TPrintOptions(GeneralSettings& general, const TLanguage& language,
                             std::function<void()> changed, QWidget* parent)
    : QDialog(parent), general_(general), changed_(std::move(changed)) {
  setObjectName("PrintOptions");
  setWindowTitle("Options");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  layout->addLayout(top);

  auto* show = new QGroupBox("Show", this);
  show->setObjectName("GroupBox1");
  auto* showLayout = new QVBoxLayout(show);
  viewSize_ = new QCheckBox("Size", show);
  viewSize_->setObjectName("ViewSize");
  viewDate_ = new QCheckBox("Date", show);
  viewDate_->setObjectName("ViewDate");
  viewTime_ = new QCheckBox("Time", show);
  viewTime_->setObjectName("ViewTime");
  for (QCheckBox* c : {viewSize_, viewDate_, viewTime_}) {
    showLayout->addWidget(c);
    // Each control change goes through Change, which writes all five values back together, not
    // only the one that changed.
    connect(c, &QCheckBox::toggled, this, [this] { Change(); });
  }
  top->addWidget(show);

  auto* style = new QGroupBox("Labelling Style", this);
  style->setObjectName("GroupBox2");
  auto* styleLayout = new QGridLayout(style);
  auto* columnsLabel = new QLabel("Columns:", style);
  columnsLabel->setObjectName("Label1");
  // Columns run from 1 to 8 in steps of 1. Space runs from 0 to 100 percent in steps of 5.
  columns_ = Stepper("UpDown1", 1, 8, 1, style);
  auto* spaceLabel = new QLabel("Space [%]:", style);
  spaceLabel->setObjectName("Label2");
  space_ = Stepper("UpDown2", 0, 100, 5, style);
  styleLayout->addWidget(columnsLabel, 0, 0);
  styleLayout->addWidget(columns_, 0, 1);
  styleLayout->addWidget(spaceLabel, 1, 0);
  styleLayout->addWidget(space_, 1, 1);
  for (QSpinBox* b : {columns_, space_})
    connect(b, &QSpinBox::valueChanged, this, [this] { Change(); });
  top->addWidget(style);

  // The four areas in the cover's proportions (6 : 138 : 6 : 120 mm), with the samples
  // where the cover shows each font.
  auto* sample = new QGroupBox("Color and Font Style", this);
  sample->setObjectName("GroupBox3");
  auto* sampleLayout = new QVBoxLayout(sample);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  sampleLayout->addLayout(row);
  QFrame* left = Area(sample, 6, row);
  QFrame* back = Area(sample, 138, row);
  QFrame* right = Area(sample, 6, row);
  row->addSpacing(4);
  QFrame* front = Area(sample, 120, row);
  for (QFrame* f : {left, back, right, front}) f->setMinimumHeight(150);
  left->setMinimumWidth(22);
  right->setMinimumWidth(22);
  back->setMinimumWidth(230);
  front->setMinimumWidth(200);
  // Files each sample under its font number, so samples_ is indexed by font and not by position.
  // The six calls below fill numbers 5, 0, 1, 4, 2 and 3.
  auto place = [this](QFrame* area, int font, const char* name, const QString& text) {
    auto* s = new TFontSample(text, font, area);
    s->setObjectName(name);
    samples_[font] = s;
    connect(s, &TFontSample::clicked, this, &TPrintOptions::LabelClick);
    return s;
  };
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(2, 8, 2, 8);
  leftLayout->addWidget(place(left, 5, "Label6", "X"), 0, Qt::AlignHCenter | Qt::AlignTop);
  auto* backLayout = new QVBoxLayout(back);
  backLayout->addWidget(place(back, 0, "Label4", "Headlines"));
  auto* textRow = new QHBoxLayout;
  textRow->addSpacing(16);
  textRow->addWidget(place(back, 1, "Label5", "Text"));
  backLayout->addLayout(textRow);
  backLayout->addStretch();
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(2, 8, 2, 8);
  rightLayout->addWidget(place(right, 4, "Label7", "X"), 0, Qt::AlignHCenter | Qt::AlignTop);
  auto* frontLayout = new QVBoxLayout(front);
  frontLayout->addWidget(place(front, 2, "Label11", "My CD"));
  frontLayout->addStretch();
  frontLayout->addWidget(place(front, 3, "Label12", "Size: xxxMB"));
  auto* note = new QLabel("Click a Text to change the Font..", sample);
  note->setObjectName("Label3");
  sampleLayout->addWidget(note);
  layout->addWidget(sample);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton("&Ok", this);
  ok->setObjectName("BtnOk");
  ok->setDefault(true);
  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("BtnCancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  chooseFont = [this](QFont& font, QColor& color) {
    return ChooseFontAndColor(this, font, color,
                              QString::fromStdString(WindowMessage(*this, "SFontDialogTitle", "Font")),
                              QString::fromStdString(WindowMessage(*this, "SFontColorCaption", "&Colour...")));
  };
  ApplyWindowTexts(*this, "PrintOptions", language);
  Setup();
}

void TPrintOptions::Setup() {
  // Every setChecked and setValue emits a signal into Change. Without this flag, the first
  // setChecked would write the spin boxes' old values into PrintColumns and PrintSpace before they
  // were loaded, and it would also call changed_.
  settingUp_ = true;
  viewSize_->setChecked(general_.PrintViewSize);
  viewDate_->setChecked(general_.PrintViewDate);
  viewTime_->setChecked(general_.PrintViewTime);
  columns_->setValue(general_.PrintColumns);
  space_->setValue(general_.PrintSpace);
  ShowFonts();
  settingUp_ = false;
}

void TPrintOptions::ShowFonts() {
  // Each sample's colour is set through the WindowText palette role, which is the role a QLabel
  // paints its text with.
  for (int i = 0; i < 6; ++i) {
    const CoverFont& f = general_.PrintFonts[i];
    samples_[i]->setFont(ToQFont(f));
    QPalette pal = samples_[i]->palette();
    pal.setColor(QPalette::WindowText, ToQColor(f.Color));
    samples_[i]->setPalette(pal);
  }
}

void TPrintOptions::Change() {
  if (settingUp_) return;
  general_.PrintViewSize = viewSize_->isChecked();
  general_.PrintViewDate = viewDate_->isChecked();
  general_.PrintViewTime = viewTime_->isChecked();
  general_.PrintColumns = columns_->value();
  general_.PrintSpace = space_->value();
  // changed_ may be empty, in which case the settings are only updated.
  if (changed_) changed_();
}

void TPrintOptions::LabelClick(int index) {
  // Anything outside the six fonts is ignored, since PrintFonts and samples_ both hold exactly
  // six.
  if (index < 0 || index >= 6) return;
  CoverFont& f = general_.PrintFonts[index];
  QFont font = ToQFont(f);
  QColor color = ToQColor(f.Color);
  // With no chooser set, or when it is cancelled, neither the setting nor the samples change and
  // changed_ is not called.
  if (!chooseFont || !chooseFont(font, color)) return;
  f.Name = font.family().toStdString();
  // QFont::pointSize returns -1 for a font sized in pixels, and the stored size is then kept.
  f.Size = font.pointSize() > 0 ? font.pointSize() : f.Size;
  f.Bold = font.bold();
  f.Italic = font.italic();
  f.Underline = font.underline();
  f.StrikeOut = font.strikeOut();
  // Packs the colour back into 0xRRGGBB, the reverse of ToQColor; for example, (51, 102, 153)
  // becomes 0x336699.
  f.Color = (uint32_t(color.red()) << 16) | (uint32_t(color.green()) << 8) | uint32_t(color.blue());
  ShowFonts();
  if (changed_) changed_();
}

}  // namespace folidex
