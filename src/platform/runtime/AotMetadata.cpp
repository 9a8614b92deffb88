/*
 * Reads and writes the line-based text form of a library's type list. Parsing cuts the bytes into
 * views of the lines, checks the three head lines, then takes the rest as type lines. The result
 * grows in a local object and reaches the caller at the very end, after the last check. The writer
 * puts out the same lines in the same order, so data whose names pass the parser's checks reads
 * back equal.
 */
#include "platform/runtime/AotMetadata.h"

#include <set>
#include <string_view>

namespace runtime {

namespace {

constexpr size_t kMaxFileBytes = 4u << 20;
constexpr size_t kMaxTypes = 65536;
constexpr size_t kMaxName = 1024;

bool PlainName(std::string_view s) {
    if (s.empty() || s.size() > kMaxName) return false;
    // Bytes from 0x80 up fail whether char is signed (negative, so below 0x21) or unsigned (above
    // 0x7E).
    for (char c : s)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

bool ParseVersion(std::string_view s, uint32_t& out) {
    // Ten digits are enough for 4294967295 and keep the 64-bit sum from overflowing. "0" passes,
    // "07" does not.
    if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Takes the value after `keyword` + " " on `line`, or returns false.
bool Field(std::string_view line, std::string_view keyword, std::string_view& value) {
    // The length test comes first, so the index of the space is in range and at least one byte of
    // value is left: "type " alone fails.
    if (line.size() <= keyword.size() + 1 || line.substr(0, keyword.size()) != keyword || line[keyword.size()] != ' ')
        return false;
    value = line.substr(keyword.size() + 1);
    return true;
}

}  // namespace

MetadataResult ParseAotMetadata(std::span<const uint8_t> bytes, AotMetadata& out) {
    if (bytes.empty() || bytes.size() > kMaxFileBytes) return MetadataResult::BadFormat;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Drops a single newline. A second one leaves an empty last line, which fails as a type line.
    if (text.back() == '\n') text.remove_suffix(1);
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
        // Bounds the vector while splitting. A file with exactly one type too many (65540 lines)
        // still gets through here and is caught by the count check after the loop.
        if (lines.size() > kMaxTypes + 3) return MetadataResult::BadFormat;
    }
    if (lines.size() < 3 || lines[0] != kAotMetadataMagic) return MetadataResult::BadFormat;
    AotMetadata parsed;
    std::string_view value;
    if (!Field(lines[1], "library", value) || !PlainName(value)) return MetadataResult::BadFormat;
    parsed.library = std::string(value);
    if (!Field(lines[2], "interface", value) || !ParseVersion(value, parsed.interfaceVersion))
        return MetadataResult::BadFormat;
    // The views point into `bytes`, which outlives the set, so no name is copied for the duplicate
    // check.
    std::set<std::string_view> seen;
    for (size_t i = 3; i < lines.size(); ++i) {
        if (!Field(lines[i], "type", value) || !PlainName(value) || !seen.insert(value).second)
            return MetadataResult::BadFormat;
        parsed.types.emplace_back(value);
    }
    if (parsed.types.size() > kMaxTypes) return MetadataResult::BadFormat;
    out = std::move(parsed);
    return MetadataResult::Ok;
}

std::string FormatAotMetadata(const AotMetadata& metadata) {
    std::string text = std::string(kAotMetadataMagic) + "\n";
    text += "library " + metadata.library + "\n";
    text += "interface " + std::to_string(metadata.interfaceVersion) + "\n";
    for (const auto& t : metadata.types) text += "type " + t + "\n";
    return text;
}

}  // namespace runtime
