#include "store/key_encoding.h"

#include <algorithm>

#include "host/utf8.h"

namespace quindora::store {

namespace {

// How a text segment is described: 'f' since text keys fold accents and the
// case of every script; 't' stood for ASCII case alone. A file described
// the old way is keyed again when it is opened.
constexpr char kFoldedText = 'f';
constexpr char kAsciiText = 't';

std::string describe_keys_as(const host::FileDefinition& def, char text) {
  std::string s;
  for (const auto& k : def.keys) {
    s += k.unique ? 'u' : 'd';
    for (const auto& seg : k.segments) {
      s += std::to_string(seg.offset) + ':' + std::to_string(seg.length) + (seg.text ? text : 'b');
      s += ',';
    }
    s += ';';
  }
  return s;
}

}  // namespace

bool valid_file_name(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_';
  });
}

bool valid_file_definition(const host::FileDefinition& def) {
  if (!valid_file_name(def.name) || def.record_length == 0 ||
      def.record_length > kMaxRecordLength) {
    return false;
  }
  for (const auto& k : def.keys) {
    for (const auto& seg : k.segments) {
      if (uint32_t{seg.offset} + seg.length > def.record_length) return false;
    }
  }
  return true;
}

std::string describe_keys(const host::FileDefinition& def) {
  return describe_keys_as(def, kFoldedText);
}

namespace {

// A decimal number of at most five digits from `text` at *at, below 65536.
std::optional<uint16_t> read_number(std::string_view text, size_t* at) {
  uint32_t n = 0;
  size_t start = *at;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9' && *at - start < 5) {
    n = n * 10 + static_cast<uint32_t>(text[*at] - '0');
    ++*at;
  }
  if (*at == start || n > 0xffff) return std::nullopt;
  return static_cast<uint16_t>(n);
}

}  // namespace

std::optional<host::FileDefinition> parse_file_definition(const std::string& name,
                                                          int64_t record_length,
                                                          std::string_view keys) {
  if (record_length <= 0 || record_length > kMaxRecordLength) return std::nullopt;
  host::FileDefinition def;
  def.name = name;
  def.record_length = static_cast<uint32_t>(record_length);
  size_t at = 0;
  while (at < keys.size()) {
    host::KeyDefinition key;
    if (keys[at] != 'u' && keys[at] != 'd') return std::nullopt;
    key.unique = keys[at++] == 'u';
    while (at < keys.size() && keys[at] != ';') {
      host::KeySegment seg;
      std::optional<uint16_t> offset = read_number(keys, &at);
      if (!offset || at >= keys.size() || keys[at++] != ':') return std::nullopt;
      std::optional<uint16_t> length = read_number(keys, &at);
      if (!length || at + 1 >= keys.size() ||
          (keys[at] != kFoldedText && keys[at] != kAsciiText && keys[at] != 'b') ||
          keys[at + 1] != ',') {
        return std::nullopt;
      }
      seg.offset = *offset;
      seg.length = *length;
      seg.text = keys[at] != 'b';
      at += 2;
      key.segments.push_back(seg);
    }
    if (at >= keys.size()) return std::nullopt;  // no ';'
    ++at;
    def.keys.push_back(std::move(key));
  }
  // Leading zeros and the like would describe the same keys another way; a
  // file from before folded keys is described in the old way throughout.
  if (!valid_file_definition(def) ||
      (describe_keys(def) != keys && describe_keys_as(def, kAsciiText) != keys))
    return std::nullopt;
  return def;
}

// Shorter texts sort first and the next segment always starts at the same
// place, because the text is padded to its full length.
void append_segment(std::vector<uint8_t>& out, const uint8_t* p, const host::KeySegment& seg) {
  if (!seg.text) {
    out.insert(out.end(), p, p + seg.length);
    return;
  }
  size_t n = 0;
  while (n < seg.length && p[n] != 0) ++n;
  std::string key = host::utf8::key_form(std::string_view(reinterpret_cast<const char*>(p), n));
  // A key form longer than the field is cut between characters.
  std::string_view kept = host::utf8::cut(key, seg.length);
  out.insert(out.end(), kept.begin(), kept.end());
  out.insert(out.end(), seg.length - kept.size(), 0);
}

std::vector<uint8_t> key_of_record(const uint8_t* rec, const host::KeyDefinition& key) {
  std::vector<uint8_t> out;
  out.reserve(key.length());
  for (const auto& seg : key.segments) append_segment(out, rec + seg.offset, seg);
  return out;
}

std::vector<uint8_t> key_of_value(const uint8_t* value, const host::KeyDefinition& key) {
  std::vector<uint8_t> out;
  out.reserve(key.length());
  size_t at = 0;
  for (const auto& seg : key.segments) {
    append_segment(out, value + at, seg);
    at += seg.length;
  }
  return out;
}

}  // namespace quindora::store
