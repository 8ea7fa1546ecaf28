// The cover options: which lines the front shows, the back listing's columns and line
// space, and the six fonts of the cover, chosen by clicking samples placed like the
// cover. Every change goes into the settings and is shown in the preview at once.
#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>

class QCheckBox;
class QSpinBox;

namespace folidex {

struct GeneralSettings;
class TLanguage;

/// A sample text that opens the font chooser when clicked.
class TFontSample : public QLabel {
  Q_OBJECT
 public:
  TFontSample(const QString& text, int font, QWidget* parent);
  int FontIndex() const { return font_; }
 signals:
  void clicked(int font);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int font_;
};

class TPrintOptions : public QDialog {
  Q_OBJECT
 public:
  /// general is edited in place; changed runs after every change (the preview redraws).
  TPrintOptions(GeneralSettings& general, const TLanguage& language, std::function<void()> changed,
                QWidget* parent = nullptr);

  /// Takes the values of the settings into the controls (without reporting changes).
  void Setup();
  /// Chooses font number index (0 Headlines ... 5 Label2) with the font chooser; tests
  /// replace the chooser.
  void LabelClick(int index);
  /// The font chooser: preset with the current font, returns false when cancelled.
  std::function<bool(QFont& font, QColor& color)> chooseFont;

 private:
  void Change();
  void ShowFonts();

  GeneralSettings& general_;
  std::function<void()> changed_;
  QCheckBox* viewSize_;
  QCheckBox* viewDate_;
  QCheckBox* viewTime_;
  QSpinBox* columns_;
  QSpinBox* space_;
  TFontSample* samples_[6] = {};
  bool settingUp_ = false;
};

/// The font-and-colour chooser: the platform's font dialog with a colour button.
/// Returns false when cancelled; font and color are changed only on OK.
bool ChooseFontAndColor(QWidget* parent, QFont& font, QColor& color, const QString& title,
                        const QString& colorCaption);

}  // namespace folidex
