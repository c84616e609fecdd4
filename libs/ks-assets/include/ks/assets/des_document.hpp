// The parsed form of a retail description text (".des", also ".msh" and ".bor"): a tree of
// named blocks whose entries are text lines, key = value records and nested blocks.
//
// This header holds the tree types and the one value conversion that the asset utilities need
// (`des::record_vec3`); the description reader that fills the tree from a file's bytes is
// added beside it and may extend these types.
//
// A document owns all its texts and blocks; it is read-only once built and may then be read
// from any number of threads.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ks {

// One key record: the line as read, the key, and the value with its comment removed and trimmed.
struct DesValue {
    std::string line;
    std::string key;
    std::string value;
};

// A line that yields no token (blank, comment, or a word not followed by "=").
struct DesItem {
    std::string line;
};

struct DesBlock;

// Exactly one of: an item line, a record, a nested block.
class DesEntry {
  public:
    static DesEntry item(std::string line);
    static DesEntry record(std::string key, std::string value, std::string line = {});
    static DesEntry block(DesBlock block);

    DesEntry(DesEntry&&) noexcept;
    DesEntry& operator=(DesEntry&&) noexcept;
    ~DesEntry();

    const DesItem* as_item() const { return std::get_if<DesItem>(&kind_); }
    const DesValue* as_record() const { return std::get_if<DesValue>(&kind_); }
    const DesBlock* as_block() const;

  private:
    using Kind = std::variant<DesItem, DesValue, std::unique_ptr<DesBlock>>;
    explicit DesEntry(Kind kind);
    Kind kind_;
};

// One section: its header line as read, its trimmed name, the line of its "{" when that stood
// alone, its entries in file order and the line whose "}" closed it.
struct DesBlock {
    std::string header_line;
    std::string name;
    std::string open_line;
    std::vector<DesEntry> entries;
    std::string close_line;
};

// The outermost block: empty name and lines; its entries are the file's top level.
using DesDocument = DesBlock;

namespace des {

// The record's value as exactly three comma-separated finite decimal numbers, or none.
std::optional<std::array<float, 3>> record_vec3(const DesValue& record);

}  // namespace des

}  // namespace ks
