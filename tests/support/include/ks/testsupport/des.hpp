// Writers of description texts (.des) and skeleton texts (.bor) for tests, seeds and benchmarks.
//
// Documents are built from blocks and records whose lines are formatted here, then written out
// line by line in the retail code page (Windows-1252).
#pragma once

#include <string>
#include <vector>

#include "ks/assets/formats/des.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

// "key = value".
ks::des::DesEntry des_record(const std::string& key, const std::string& value);
// A free line kept as it stands (blank, comment).
ks::des::DesEntry des_item(const std::string& line);
// "[name]", "{", the entries, "}".
ks::des::DesEntry des_block(const std::string& name, std::vector<ks::des::DesEntry> entries);

// The text of a document: each nested block's header, open and close lines where present, each
// record's and item's line, joined by line feeds; text encoded back to Windows-1252 (characters
// outside it become "?").
ByteVec write_des(const ks::des::DesBlock& document);

// A skeleton document: an "AnimData" section with one block per bone (N, Id, F, one SV block
// with T, P, Rre, Rim and a V block per point).
ks::des::DesDocument bor_document(const std::vector<ks::des::AnimDataEntry>& bones);

}  // namespace ks::testsupport
