#include "ks/testsupport/des.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace ks::testsupport {
namespace {

// UTF-8 to Windows-1252: Latin-1 code points as their byte, the 0x80-0x9f characters by table.
void encode_1252(const std::string& s, ByteVec& out) {
    static const char32_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (std::size_t i = 0; i < s.size();) {
        const auto c0 = static_cast<unsigned char>(s[i]);
        char32_t c = c0;
        std::size_t n = 1;
        if (c0 >= 0xF0) {
            n = 4;
            c = 0xFFFD;
        } else if (c0 >= 0xE0 && i + 2 < s.size()) {
            c = (char32_t{c0 & 0x0Fu} << 12) | (char32_t(static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        } else if (c0 >= 0xC0 && i + 1 < s.size()) {
            c = (char32_t{c0 & 0x1Fu} << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        }
        i += n;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        std::uint8_t b = '?';
        for (int k = 0; k < 32; ++k)
            if (high[k] == c) b = static_cast<std::uint8_t>(0x80 + k);
        out.push_back(b);
    }
}

void write_block(const ks::des::DesBlock& block, bool root, std::vector<const std::string*>& lines) {
    if (!root) lines.push_back(&block.header_line);
    if (!block.open_line.empty()) lines.push_back(&block.open_line);
    for (const auto& e : block.entries) {
        if (const auto* item = e.item()) lines.push_back(&item->line);
        if (const auto* rec = e.record()) lines.push_back(&rec->line);
        if (const auto* b = e.block()) write_block(*b, false, lines);
    }
    if (!root && !block.close_line.empty()) lines.push_back(&block.close_line);
}

std::string floats(const std::array<float, 3>& v) {
    return fmt::format("{}", fmt::join(v, ", "));
}

}  // namespace

ks::des::DesEntry des_record(const std::string& key, const std::string& value) {
    return {ks::des::DesValue{key + " = " + value, key, value}};
}

ks::des::DesEntry des_item(const std::string& line) {
    return {ks::des::DesItem{line}};
}

ks::des::DesEntry des_block(const std::string& name, std::vector<ks::des::DesEntry> entries) {
    ks::des::DesBlock b;
    b.header_line = "[" + name + "]";
    b.name = name;
    b.open_line = "{";
    b.entries = std::move(entries);
    b.close_line = "}";
    return {std::move(b)};
}

ByteVec write_des(const ks::des::DesBlock& document) {
    std::vector<const std::string*> lines;
    write_block(document, true, lines);
    ByteVec out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        encode_1252(*lines[i], out);
    }
    return out;
}

ks::des::DesDocument bor_document(const std::vector<ks::des::AnimDataEntry>& bones) {
    std::vector<ks::des::DesEntry> blocks;
    for (const auto& bone : bones) {
        std::vector<ks::des::DesEntry> e;
        e.push_back(des_record("N", "\"" + bone.name + "\""));
        if (bone.id) e.push_back(des_record("Id", std::to_string(*bone.id)));
        if (bone.f) e.push_back(des_record("F", std::to_string(*bone.f)));
        std::vector<ks::des::DesEntry> sv;
        if (bone.sv) {
            sv.push_back(des_record("T", fmt::format("{}", bone.sv->t)));
            sv.push_back(des_record("P", floats(bone.sv->position)));
            sv.push_back(des_record("Rre", fmt::format("{}", bone.sv->rre)));
            sv.push_back(des_record("Rim", floats(bone.sv->rim)));
        }
        for (const auto& p : bone.points)
            sv.push_back(
                des_block("V", {des_record("I", std::to_string(p.index)), des_record("P", floats(p.position)),
                                des_record("W", fmt::format("{}", p.weight))}));
        if (bone.sv || !bone.points.empty()) e.push_back(des_block("SV", std::move(sv)));
        blocks.push_back(des_block(bone.name, std::move(e)));
    }
    ks::des::DesDocument doc;
    doc.entries.push_back(des_item("// skeleton"));
    doc.entries.push_back(des_block("AnimData", std::move(blocks)));
    return doc;
}

}  // namespace ks::testsupport
