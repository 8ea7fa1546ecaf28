// The localisation layer: the texts a user reads, in the chosen language (message table, language files).
// The message table: every text the program shows that is not a window's own text.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace folidex {

/// Texts of section Messages of the language file, keyed SSearch, SFileAccessError, ...
/// A key missing from the language file keeps its English text.
class MessageTable {
 public:
  /// A table holding the English texts.
  MessageTable();
  /// The text of key; the key itself when it is unknown.
  const std::string& Get(std::string_view key) const;
  /// The text of key with its first "%s" (or "%d") replaced by arg; "%%" reads "%".
  std::string Format(std::string_view key, std::string_view arg) const;
  /// The text of key with its placeholders ("%s" or "%d") replaced by args in order.
  std::string Format(std::string_view key, std::initializer_list<std::string_view> args) const;
  /// Replaces the text of key (a language file was read).
  void Set(std::string_view key, std::string text);
  /// Every key with its English text, in table order.
  static const std::map<std::string, std::string, std::less<>>& EnglishDefaults();

 private:
  std::map<std::string, std::string, std::less<>> texts_;
};

/// Fills the first "%s" or "%d" of format with arg; "%%" becomes "%". A format without
/// a placeholder is returned unchanged.
std::string FormatMessage(std::string_view format, std::string_view arg);
/// Fills the placeholders ("%s" or "%d") of format with args in order; "%%" becomes "%".
/// Placeholders beyond the arguments stay as written; the arguments' own text is never
/// read for placeholders.
std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace folidex
