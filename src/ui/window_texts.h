// Window texts from the language file: the keys of each window with their English
// texts, and applying them to a window's controls by control name.
#pragma once

#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace folidex {

class TLanguage;

/// One text of a window: its key (control name + property) and its English text.
struct TWindowText {
  const char* Key;
  const char* English;
};

/// The keys of a window section ("MainWindow", "fmStatus", "FormInfo") in reading order.
const std::vector<TWindowText>& WindowTextKeys(const std::string& section);

/// The language file section a window's texts are read from. The about box's two
/// texts are kept in the options dialog's section under the names "FormInfo...".
std::string WindowTextSection(const std::string& section);

/// Sets one text on window by its key: "Caption" is the window title; "XCaption" the
/// text of control X (action, menu, button, label, group box, tab page, tool bar);
/// "XHint" the hint ("short|long": short part as tool tip, long part as status tip);
/// "XItems[i]"; "XColumnsItems[i]Caption" a list view column; "XPanelsItems[i]Text" a
/// status bar field; "XTitle"/"XFilter" a file dialog's title and filter; "XLinesText"
/// a multi-line box; keys "S..." are texts the window uses later (kept as a property
/// of the window). Returns false when no live control takes the key.
bool ApplyWindowText(QWidget& window, const std::string& key, const std::string& text);

/// Applies every text of the window's section from the language (English defaults for
/// missing keys) and gives the window the language's font. Returns the keys that
/// found no control (empty when the window and the key list agree).
std::vector<std::string> ApplyWindowTexts(QWidget& window, const std::string& section,
                                          const TLanguage& language);

/// A text a window keeps for later use (a "S..." key), after ApplyWindowTexts.
std::string WindowMessage(const QWidget& window, const char* key, const char* english);

/// Turns a language file filter "Name|*.a;*.b|Other|*.c" into file dialog filters
/// "Name (*.a *.b)", "Other (*.c)".
std::vector<std::string> DialogFilters(const std::string& filter);

/// Splits a hint "short|long" into its two parts; a hint without "|" is both.
std::pair<std::string, std::string> SplitHint(const std::string& hint);

}  // namespace folidex
