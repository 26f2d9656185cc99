// The comparable form of record keys, shared by every store: byte strings
// that order under memcmp exactly as the keys they stand for, so that a
// database compares them as plain bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/record_files.h"

namespace quindora::store {

// Records longer than this are refused at open: no layout comes near it.
constexpr uint32_t kMaxRecordLength = 65535;

// Whether `name` may name a record file: 1..64 letters, digits, '.' or '_'
// (so it can stand quoted in SQL as an identifier).
bool valid_file_name(const std::string& name);

// Whether the definition can be stored: a valid name, a record length in
// 1..kMaxRecordLength and every key segment inside the record.
bool valid_file_definition(const host::FileDefinition& def);

// Canonical text of the keys, stored beside the table to notice changes.
std::string describe_keys(const host::FileDefinition& def);

// The definition a stored name, record length and describe_keys() text
// stand for; nullopt unless it is valid and the text exactly canonical
// (as now, or as before text keys folded accents).
std::optional<host::FileDefinition> parse_file_definition(const std::string& name,
                                                          int64_t record_length,
                                                          std::string_view keys);

// Appends the comparable form of one segment's bytes (seg.length of them
// at p): a text segment is cut at its first NUL, put in its key form
// (host::utf8::key_form: case and accents folded), cut between characters
// to the segment length and zero-padded to it; a binary segment is raw.
void append_segment(std::vector<uint8_t>& out, const uint8_t* p, const host::KeySegment& seg);

// Comparable key from a whole record (segments at their offsets).
std::vector<uint8_t> key_of_record(const uint8_t* rec, const host::KeyDefinition& key);

// Comparable key from a key value (the segments' bytes one after another).
std::vector<uint8_t> key_of_value(const uint8_t* value, const host::KeyDefinition& key);

}  // namespace quindora::store
